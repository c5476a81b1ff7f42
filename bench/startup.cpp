// Runs the start-up probe as whole processes, ours and the bare window's in
// turn, and the idle probe once for each; prints start-up, idle and peak
// memory figures.

#include "Stats.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <ctime>

namespace {

// Each window is started this many times, and the figures printed are medians over those runs.
constexpr int runs = 40;

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Runs one probe to its end and returns the space-separated figures it printed. A start that
// fails, a time-out or a non-zero exit ends the whole benchmark, so no figure from a failed run
// reaches a median.
QList<QByteArray> runProbe(const QString &mode, int timeoutMs, long long *startedAt = nullptr)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Read just before start(), so that creating the process and loading the program count as
    // start-up.
    if (startedAt)
        *startedAt = monotonicNanoseconds();
    probe.start(QStringLiteral(STARTUP_PROBE), {mode});
    if (!probe.waitForFinished(timeoutMs) || probe.exitCode() != 0)
        qFatal("the %s probe failed", qPrintable(mode));
    return probe.readAllStandardOutput().trimmed().split(' ');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<double> startMs[2];
    std::vector<double> peakKiB[2];
    const QString modes[2] = {QStringLiteral("ours"), QStringLiteral("bare")};
    for (int run = 0; run < runs; ++run) {
        // Taking the two windows in turn spreads a drift in the machine's load over both, so it
        // weighs less on their ratio.
        for (int which = 0; which < 2; ++which) {
            long long startedAt = 0;
            const QList<QByteArray> figures = runProbe(modes[which], 30000, &startedAt);
            // The probe prints its own reading of CLOCK_MONOTONIC, a clock that processes on one
            // machine share, so the two can be subtracted: 5,000,000,000 at the start and
            // 5,120,000,000 at the paint give 120 ms.
            startMs[which].push_back(double(figures.value(0).toLongLong() - startedAt) / 1e6);
            peakKiB[which].push_back(figures.value(1).toDouble());
        }
    }
    const QList<QByteArray> idle = runProbe(QStringLiteral("idle"), 60000);
    const QList<QByteArray> bareIdle = runProbe(QStringLiteral("idle-bare"), 60000);

    std::printf("start-up: median_ms=%.1f floor_median_ms=%.1f ratio=%.2f\n", median(startMs[0]),
        median(startMs[1]), median(startMs[0]) / median(startMs[1]));
    std::printf("idle: cpu_ms_per_10s=%s wakeups_per_10s=%s floor_cpu_ms_per_10s=%s "
                "floor_wakeups_per_10s=%s\n",
        idle.value(0).constData(), idle.value(1).constData(), bareIdle.value(0).constData(),
        bareIdle.value(1).constData());
    // The high-water mark of resident memory at the first frame (VmHWM).
    std::printf("memory: peak_rss_mib=%.1f floor_peak_rss_mib=%.1f ratio=%.2f\n",
        median(peakKiB[0]) / 1024, median(peakKiB[1]) / 1024,
        median(peakKiB[0]) / median(peakKiB[1]));
    return 0;
}
