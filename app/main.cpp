#include "CommandLine.h"
#include "Form1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Korvane Ethernet"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    // Names the desktop entry, so that the window shows its icon on Wayland too.
    QApplication::setDesktopFileName(QStringLiteral(KORVANE_DESKTOP_ID));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    if (line.action == CommandLine::Action::PrintAndExit) {
        std::fputs(line.text.toLocal8Bit().constData(), line.toStandardError ? stderr : stdout);
        return line.exitStatus;
    }

    QApplication app(argc, argv);
    Form1 window;
    window.presetBoard(line.host, line.port);
    window.show();
    return QApplication::exec();
}
