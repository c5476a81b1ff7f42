#pragma once

#include <QWidget>

#include <functional>
#include <memory>

// The start-up probe, one program for the real window and one for the bare
// one, so that each loads only the libraries it needs (the bare window's
// socket is Qt Network's). It shows the window that makeWindow makes and,
// once its first frame is painted, prints the monotonic clock in
// nanoseconds and the peak resident memory in KiB, then exits. With the
// argument idle, it instead leaves the window alone for ten seconds and
// prints what its threads used meanwhile.
int runStartupProbe(
    int argc, char *argv[], const std::function<std::unique_ptr<QWidget>()> &makeWindow);
