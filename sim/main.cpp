#include "BoardSimulator.h"
#include "QuitOnSignal.h"
#include "SimulatorOptions.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {
constexpr int badUsage = 2;
constexpr int cannotListen = 1;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const auto parsed = parseSimulatorOptions(QCoreApplication::arguments());
    if (const auto *outcome = std::get_if<OptionsOutcome>(&parsed)) {
        const bool failed = outcome->kind == OptionsOutcome::Kind::Error;
        (failed ? err : out) << outcome->text << Qt::flush;
        return failed ? badUsage : 0;
    }

    BoardSimulator board(std::get<SimulatorOptions>(parsed), out);
    QString error;
    if (!board.listen(&error)) {
        err << error << Qt::endl;
        return cannotListen;
    }

    QuitOnSignal stopRequest;
    QObject::connect(&stopRequest, &QuitOnSignal::received, &board, [&board] {
        board.stop();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
