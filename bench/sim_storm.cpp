// Runs the built simulator as a whole process, without and with its
// window, and prints for each: its start-up, from the start of the process
// to "listening on" and to its first client's "connected" line (by then the
// window has been made and shown), and the CPU time it spends on a storm of
// 10,000 commands, ON and OFF by turns, from the first write until every
// command is printed and the window has settled: once all in one write,
// once one command a write, as fast as the client can.

#include "Stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace {

constexpr int startRuns = 20;
constexpr int stormRuns = 5;
constexpr int stormCommands = 10'000;
// What the window still draws and announces after the last command.
constexpr int settleMs = 300;

// The CPU time of every thread of the process so far, in milliseconds.
double cpuMs(qint64 pid)
{
    double nanoseconds = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            nanoseconds += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return nanoseconds / 1e6;
}

class Simulator {
public:
    explicit Simulator(bool window)
    {
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
        if (window)
            arguments << QStringLiteral("--window");
        clock_.start();
        process_.start(QStringLiteral(BOARD_SIM), arguments);
        const QByteArray listening = waitForLines(1).value(0);
        listeningMs = double(clock_.nsecsElapsed()) / 1e6;
        port_ = listening.mid(listening.lastIndexOf(':') + 1).toUShort();
        if (!listening.startsWith("listening on ") || port_ == 0)
            qFatal("the simulator did not start: %s", listening.constData());
        client_.connectToHost(QStringLiteral("127.0.0.1"), port_);
        if (!client_.waitForConnected(10000))
            qFatal("cannot reach the simulator");
        waitForLines(1);
        connectedMs = double(clock_.nsecsElapsed()) / 1e6;
    }

    ~Simulator()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000) || process_.exitCode() != 0)
            qFatal("the simulator did not end cleanly");
    }

    // CPU milliseconds for the storm, and its wall time.
    std::pair<double, double> storm(bool oneWrite)
    {
        client_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QByteArray commands;
        for (int i = 0; i < stormCommands; ++i)
            commands += i % 2 == 0 ? QByteArray("\x10\x03", 2) : QByteArray("\x10\x00", 2);
        const double cpuBefore = cpuMs(process_.processId());
        QElapsedTimer wall;
        wall.start();
        if (oneWrite) {
            client_.write(commands);
            client_.flush();
        } else {
            for (qsizetype at = 0; at < commands.size(); at += 2) {
                client_.write(commands.sliced(at, 2));
                client_.flush();
            }
        }
        waitForLines(stormCommands);
        const double wallMs = double(wall.nsecsElapsed()) / 1e6;
        QThread::msleep(settleMs);
        return {cpuMs(process_.processId()) - cpuBefore, wallMs};
    }

    double listeningMs = 0;
    double connectedMs = 0;

private:
    QList<QByteArray> waitForLines(int count)
    {
        QList<QByteArray> lines;
        while (lines.size() < count) {
            while (process_.canReadLine() && lines.size() < count)
                lines.append(process_.readLine().trimmed());
            if (lines.size() < count && !process_.waitForReadyRead(30000))
                qFatal("the simulator printed %lld of %d lines", qint64(lines.size()), count);
        }
        return lines;
    }

    QProcess process_;
    QElapsedTimer clock_;
    QTcpSocket client_;
    quint16 port_ = 0;
};

void measure(bool window)
{
    std::vector<double> listening;
    std::vector<double> connected;
    for (int run = 0; run < startRuns; ++run) {
        const Simulator simulator(window);
        listening.push_back(simulator.listeningMs);
        connected.push_back(simulator.connectedMs);
    }
    const char *name = window ? "simulator --window" : "simulator";
    std::printf("%s start-up: listening_median_ms=%.1f connected_median_ms=%.1f\n", name,
        median(listening), median(connected));
    for (const bool oneWrite : {true, false}) {
        std::vector<double> cpu;
        std::vector<double> wall;
        for (int run = 0; run < stormRuns; ++run) {
            Simulator simulator(window);
            const auto [cpuMs, wallMs] = simulator.storm(oneWrite);
            cpu.push_back(cpuMs);
            wall.push_back(wallMs);
        }
        std::printf("%s storm of %d, %s: cpu_median_ms=%.0f wall_median_ms=%.0f\n", name,
            stormCommands, oneWrite ? "one write" : "one command a write", median(cpu),
            median(wall));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    measure(false);
    measure(true);
    return 0;
}
