#include "BoardSimulator.h"
#include "BoardWindow.h"
#include "QuitOnSignal.h"
#include "SimulatorOptions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

namespace {

constexpr int cannotListen = 1;
constexpr int badUsage = 2;
constexpr int noDisplay = 3;

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool displayNamed()
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("korvane-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const auto parsed = parseSimulatorOptions(argumentsOf(argc, argv));
    if (const auto *outcome = std::get_if<OptionsOutcome>(&parsed)) {
        const bool failed = outcome->kind == OptionsOutcome::Kind::Error;
        (failed ? err : out) << outcome->text << Qt::flush;
        return failed ? badUsage : 0;
    }
    const auto &options = std::get<SimulatorOptions>(parsed);
    if (options.window && !displayNamed()) {
        err << "korvane-board-sim: no display found for --window (neither DISPLAY nor "
               "WAYLAND_DISPLAY is set): run it in a desktop session, or without --window."
            << Qt::endl;
        return noDisplay;
    }
    // Without a window the simulator needs no GUI at all.
    const std::unique_ptr<QCoreApplication> app = options.window
        ? std::make_unique<QApplication>(argc, argv)
        : std::make_unique<QCoreApplication>(argc, argv);

    BoardSimulator board(options, out);
    QString error;
    if (!board.listen(&error)) {
        err << error << Qt::endl;
        return cannotListen;
    }
    std::unique_ptr<BoardWindow> window;
    if (options.window) {
        window = std::make_unique<BoardWindow>(board);
        window->show();
    }

    // A signal, or closing the window (its close button or Ctrl+Q), ends
    // the event loop; then every client is let go of, as printed.
    QuitOnSignal stopRequest;
    QObject::connect(&stopRequest, &QuitOnSignal::received, app.get(), &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    board.stop();
    return status;
}
