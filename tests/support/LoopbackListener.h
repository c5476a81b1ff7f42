#pragma once

#include <QtGlobal>

// A TCP socket that listens on 127.0.0.1, on a port the system chose, for
// the boards that tests and benchmarks write on plain sockets. When it
// cannot listen, the program ends, naming the board.
struct LoopbackListener {
    int descriptor = -1;
    quint16 port = 0;
};
LoopbackListener listenOnLoopback(const char *board);
