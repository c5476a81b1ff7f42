/*
 * Runs the simulator: options are parsed first because they decide which kind of application
 * object to create, then the board listens, the optional window attaches to it, and the event loop
 * runs until something quits it. Exit status 1 means it could not listen, 3 that --window found no
 * display.
 */
#include "BoardSimulator.h"
#include "BoardWindow.h"
#include "SimulatorOptions.h"
#include "StopSignalNotifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

namespace {

constexpr int cannotListen = 1;
constexpr int noDisplay = 3;

} // namespace

int main(int argc, char *argv[])
{
    // Set before parsing, because the help and version texts use the name.
    QCoreApplication::setApplicationName(QStringLiteral("korvane-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const auto parsed = parseSimulatorOptions(argumentsOf(argc, argv));
    if (const auto *exit = std::get_if<EarlyExit>(&parsed))
        return printEarlyExit(*exit);
    const auto &options = std::get<SimulatorOptions>(parsed);
    if (options.window && !environmentNamesADisplay(QProcessEnvironment::systemEnvironment()))
        return printEarlyExit({QStringLiteral("korvane-board-sim: no display found for --window "
                                              "(neither DISPLAY nor WAYLAND_DISPLAY is set): run "
                                              "it in a desktop session, or without --window.\n"),
            true, noDisplay});
    // Without a window the simulator needs no GUI at all.
    const std::unique_ptr<QCoreApplication> app = options.window
        ? std::make_unique<QApplication>(argc, argv)
        : std::make_unique<QCoreApplication>(argc, argv);

    BoardSimulator board(options, out);
    QString error;
    // Comes before the window is made, because its title and its label show the port in use.
    if (!board.listen(&error)) {
        err << error << Qt::endl;
        return cannotListen;
    }
    // Declared after the board, so it is destroyed before it.
    std::unique_ptr<BoardWindow> window;
    if (options.window) {
        window = std::make_unique<BoardWindow>(board);
        window->show();
    }

    // A signal, or closing the window (its close button or Ctrl+Q), ends
    // the event loop; then every client is let go of, as printed.
    StopSignalNotifier stopRequest;
    QObject::connect(
        &stopRequest, &StopSignalNotifier::received, app.get(), &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    // The event loop is over, but stop works by direct calls, so the closing lines are still
    // printed.
    board.stop();
    return status;
}
