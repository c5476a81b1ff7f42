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
    qsizetype sent = 0;
    // The board reads on a thread of its own and gives up an older
    // connection for a newer one: each run waits, outside its time, until
    // the board has read the command of the run before it.
    const auto boardHasRead = [&board, &sent](const char *program) {
        sent += LedCommand::size;
        if (!board.waitForBytes(sent, std::chrono::seconds(5)) || board.received().size() != sent)
            qFatal("the board got %lld of the %lld bytes sent, the last by %s",
                qlonglong(board.received().size()), qlonglong(sent), program);
    };
    for (int run = 0; run < runs; ++run) {
        ours.push_back(runOnce(QStringLiteral(LED_PROGRAM),
            {QStringLiteral("--host"), host, QStringLiteral("--port"), port,
                QStringLiteral("on")}));
        boardHasRead("korvane-led");
        floor.push_back(runOnce(QStringLiteral(BARE_LED), {host, port}));
        boardHasRead("the bare program");
    }
    std::printf("led-command: median_ms=%.1f floor_median_ms=%.1f ratio=%.2f\n", median(ours),
        median(floor), median(ours) / median(floor));
    return 0;
}
