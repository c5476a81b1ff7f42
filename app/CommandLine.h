#pragma once

#include "ProgramStart.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What the window program's command line asks for. Parsing needs no
// application object and no display, so that --help, --version and a
// mistake are answered before any window could appear.
//
// Our own options are long ones (--host, --port, --help, --help-all,
// --version) and -h and -v. Qt's options (-platform, -session, -style, ...)
// are taken as Qt takes them, with one dash or two, and with the value as
// the next argument; they are left on the command line for QApplication.
// Every other option that begins with a single dash is taken for Qt's too,
// with the word after it as its value when that word is no option, since
// the program itself takes no other arguments.
struct CommandLine {
    enum class Action { OpenWindow, PrintAndExit, PrintHelpWithQtOptions };

    Action action = Action::OpenWindow;
    // For OpenWindow: texts for the address and port boxes; null keeps the
    // window's own.
    QString host;
    QString port;
    // For PrintAndExit.
    EarlyExit exit;
};

// arguments as the program got them, its own name first.
CommandLine parseCommandLine(const QStringList &arguments);

// Prints the help with Qt's own options, which only an application object
// can list, and exits 0. It needs no display.
[[noreturn]] void printHelpWithQtOptions(int argc, char *argv[]);

// Why the window cannot be shown here, or an empty string: neither the
// environment nor Qt's options name a display or a platform.
QString missingDisplay(const QStringList &arguments, const QProcessEnvironment &environment);
