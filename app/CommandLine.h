#pragma once

#include <QString>
#include <QStringList>

// What the window program's command line asks for. Parsing needs no
// application object and no display, so that --help, --version and a
// mistake are answered before any window could appear.
struct CommandLine {
    enum class Action { OpenWindow, PrintAndExit };

    Action action = Action::OpenWindow;
    // For OpenWindow: texts for the address and port boxes; null keeps the
    // window's own.
    QString host;
    QString port;
    // For PrintAndExit: what to print, where, and the exit status.
    QString text;
    bool toStandardError = false;
    int exitStatus = 0;
};

// arguments as the program got them, its own name first.
CommandLine parseCommandLine(const QStringList &arguments);
