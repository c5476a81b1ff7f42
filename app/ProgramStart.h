#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// What the window program and the board simulator share as they start,
// before any application object exists: their arguments, what a command
// line asks to be printed instead of a run, and whether a display is named.

// What to print instead of a run (the help, the version, or a mistake),
// where, and the status that the program then exits with.
struct EarlyExit {
    QString text;
    bool toStandardError = false;
    int exitStatus = 0;
};

// The arguments as the program got them, its own name first.
QStringList argumentsOf(int argc, char *argv[]);

// Prints the text where it goes (on Windows, without standard streams, to
// the console that started the program or into a message box); returns
// the exit status.
int printEarlyExit(const EarlyExit &exit);

// The parser's help with the program's name in its usage line, which the
// parser cannot know without an application object.
QString helpText(const QCommandLineParser &parser, const QString &program);

// "NAME VERSION", with the project's version, and a line end.
QString versionText(const QString &name);

// Whether the environment names a display, or a platform that needs none,
// for Qt: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM. Always on Windows.
bool environmentNamesADisplay(const QProcessEnvironment &environment);
