#pragma once

#include "ProgramStart.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <variant>

// What the simulator was asked to do on its command line.
struct SimulatorOptions {
    QHostAddress host = QHostAddress::LocalHost;
    // 0 takes any free port; the port in use is printed on start.
    quint16 port = 5000;
    // Closes each connection after this many commands; 0 never does.
    int closeAfter = 0;
    // Shows the board in a window of its own, besides printing.
    bool window = false;
};

// arguments as the program got them, its own name first; or what to print
// instead of a run: the help, the version, or a mistake (exit status 2).
// It needs no application object, so that the kind of application can
// follow from the options. Qt's -geometry (with --window, on X11: where the
// window opens) is accepted and left to Qt.
std::variant<SimulatorOptions, EarlyExit> parseSimulatorOptions(const QStringList &arguments);
