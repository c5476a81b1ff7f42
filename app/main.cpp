/*
 * Runs the program: the command line may end it with printed text, a missing display with an
 * error, and otherwise the window lives in an inner scope around the event loop. The loop's status
 * and the signal are kept outside that scope for use after the window is gone.
 */
#include "CloseOnSignal.h"
#include "CommandLine.h"
#include "Form1.h"
#include "OrderedInputApplication.h"

#include <QApplication>

namespace {
constexpr int noDisplay = 1;
}

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Korvane Ethernet"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    // Names the desktop entry, so that the window shows its icon on Wayland too.
    QApplication::setDesktopFileName(QStringLiteral(KORVANE_DESKTOP_ID));

    const QStringList arguments = argumentsOf(argc, argv);
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::PrintAndExit:
        return printEarlyExit(line.exit);
    case CommandLine::Action::PrintHelpWithQtOptions:
        printHelpWithQtOptions(argc, argv);
    case CommandLine::Action::OpenWindow:
        break;
    }
    // Qt aborts the process when it finds no display, so this check precedes the application
    // object.
    if (const QString why = missingDisplay(arguments, QProcessEnvironment::systemEnvironment());
        !why.isEmpty())
        return printEarlyExit({why, true, noDisplay});

    OrderedInputApplication app(argc, argv);
    int status = 0;
    int signal = 0;
    {
        Form1 window;
        window.presetBoard(line.host, line.port);
        // Declared after the window, so destroyed before it, while the captured reference is still
        // valid.
        const CloseOnSignal closeOnSignal([&window] { window.requestClose(); });
        window.show();
        status = QApplication::exec();
        signal = CloseOnSignal::receivedSignal();
    } // The window lets go of the board here.
    CloseOnSignal::endAsSignalled(signal);
    return status;
}
