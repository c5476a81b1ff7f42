// Runs korvane-led with one command, and the bare floor beside it, as
// whole processes in turn against one listening board on 127.0.0.1, and
// prints the medians and their ratio.

#include "FakeBoard.h"
#include "LedCommand.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <chrono>
#include <cstdio>

namespace {

constexpr int runs = 40;

double runOnce(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    FakeBoard board;
    const QString port = QString::number(board.port());
    const QString host = QStringLiteral("127.0.0.1");
    std::vector<double> ours;
    std::vector<double> floor;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(runOnce(QStringLiteral(LED_PROGRAM),
            {QStringLiteral("--host"), host, QStringLiteral("--port"), port,
                QStringLiteral("on")}));
        floor.push_back(runOnce(QStringLiteral(BARE_LED), {host, port}));
    }
    // The board reads on a thread of its own, which may not have read the
    // last bytes yet when the last run ends.
    const qsizetype expected = 2 * LedCommand::size * runs;
    if (!board.waitForBytes(expected, std::chrono::seconds(5))
        || board.received().size() != expected)
        qFatal("the board got %lld of the %lld bytes sent", qlonglong(board.received().size()),
            qlonglong(expected));
    std::printf("led-command: median_ms=%.1f floor_median_ms=%.1f ratio=%.2f\n", median(ours),
        median(floor), median(ours) / median(floor));
    return 0;
}
