// Runs the start-up probes as whole processes, ours and the bare window's in
// turn, and the idle probe once for each; prints start-up, idle and peak
// memory figures. Each window has a probe of its own (see StartupProbe.h).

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

// The probe's figures, with "idle" its idle figures.
QList<QByteArray> runProbe(const QString &program, const QStringList &arguments, int timeoutMs,
    long long *startedAt = nullptr)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (startedAt)
        *startedAt = monotonicNanoseconds();
    probe.start(program, arguments);
    if (!probe.waitForFinished(timeoutMs) || probe.exitCode() != 0)
        qFatal("the probe %s %s failed", qPrintable(program), qPrintable(arguments.join(' ')));
    return probe.readAllStandardOutput().trimmed().split(' ');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<double> startMs[2];
    std::vector<double> peakKiB[2];
    const QString probes[2] = {QStringLiteral(STARTUP_PROBE), QStringLiteral(BARE_STARTUP_PROBE)};
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            long long startedAt = 0;
            const QList<QByteArray> figures = runProbe(probes[which], {}, 30000, &startedAt);
            startMs[which].push_back(double(figures.value(0).toLongLong() - startedAt) / 1e6);
            peakKiB[which].push_back(figures.value(1).toDouble());
        }
    }
    const QStringList idleArgument = {QStringLiteral("idle")};
    const QList<QByteArray> idle = runProbe(probes[0], idleArgument, 60000);
    const QList<QByteArray> bareIdle = runProbe(probes[1], idleArgument, 60000);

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
