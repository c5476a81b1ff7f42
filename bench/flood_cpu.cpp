// A board that floods the program, as a firmware that prints its debug
// output to the socket: it sends as fast as a 100 Mbit/s link allows
// (12.5 MB/s), and then as fast as loopback allows, on 127.0.0.1, and reads
// what comes. Prints the share of one core that the window (in this
// process, the flooding thread's own time taken out) and korvane-led (a
// process of its own, connected and waiting for input) spend meanwhile,
// the rate the board reached, and the CPU time per megabyte taken, which
// depends less on the machine's load than the share does.

#include "Form1.h"
#include "LoopbackListener.h"
#include "WindowDriving.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double fastEthernet = 12.5e6; // bytes a second
constexpr double unbounded = 1e12;
constexpr auto tick = 10ms;
constexpr auto measured = 5s;

double seconds(const timespec &time)
{
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds a child process has used so far, from /proc.
double childCpuSeconds(qint64 pid)
{
    FILE *stat
        = std::fopen(QStringLiteral("/proc/%1/stat").arg(pid).toLocal8Bit().constData(), "r");
    if (stat == nullptr)
        return 0;
    unsigned long user = 0;
    unsigned long system = 0;
    const int read = std::fscanf(
        stat, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    std::fclose(stat);
    return read == 2 ? double(user + system) / double(::sysconf(_SC_CLK_TCK)) : 0;
}

// Listens on 127.0.0.1; for each connection in turn, sends at the rate
// until told to stop, and drops what arrives.
class FloodingBoard {
public:
    quint16 port() const { return listener_.port(); }

    // Floods the next connection for the time; returns the bytes sent and
    // the CPU seconds of the flooding thread.
    std::pair<double, double> flood(std::chrono::milliseconds time, double bytesPerSecond)
    {
        const int connection = ::accept(listener_.descriptor(), nullptr, nullptr);
        if (connection < 0)
            qFatal("the flooding board accepted nothing");
        static char junk[256 * 1024];
        std::fill(std::begin(junk), std::end(junk), 'x');
        double sent = 0;
        const Clock::time_point start = Clock::now();
        for (Clock::time_point next = start; next - start < time; next += tick) {
            std::this_thread::sleep_until(next);
            const double due
                = bytesPerSecond * std::chrono::duration<double>(next - start + tick).count();
            while (sent < due) {
                const auto chunk = static_cast<size_t>(std::min<double>(sizeof junk, due - sent));
                const ssize_t written
                    = ::send(connection, junk, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (written <= 0)
                    break; // the program takes less: that is its rate
                sent += double(written);
            }
            char drop[4096];
            while (::recv(connection, drop, sizeof drop, MSG_DONTWAIT) > 0) { }
        }
        timespec cpu = {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
        return {sent, seconds(cpu)};
    }

private:
    LoopbackListener listener_{"the flooding board"};
};

const char *rateName(double bytesPerSecond)
{
    return bytesPerSecond == fastEthernet ? "12.5MB/s" : "unbounded";
}

void measureWindow(FloodingBoard &board, double bytesPerSecond)
{
    Form1 window;
    window.show();
    std::pair<double, double> flooded;
    std::thread flooder([&] { flooded = board.flood(measured, bytesPerSecond); });
    clickConnection(&window, QStringLiteral("127.0.0.1"), board.port());
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    while (flooder.joinable() && Clock::now() - start < measured)
        QTest::qWait(50);
    flooder.join();
    const double cpu = processCpuSeconds() - cpuBefore - flooded.second;
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("flood-window (%s): cpu_percent=%.1f board_mb_per_s=%.1f cpu_us_per_mb=%.0f\n",
        rateName(bytesPerSecond), 100 * cpu / took, flooded.first / took / 1e6,
        1e6 * cpu / (flooded.first / 1e6));
}

void measureLed(FloodingBoard &board, double bytesPerSecond)
{
    QProcess led;
    // Its line about the board's close at the end is no news here.
    led.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    std::pair<double, double> flooded;
    std::thread flooder([&] { flooded = board.flood(measured, bytesPerSecond); });
    led.start(QStringLiteral(LED_PROGRAM),
        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(board.port()), QStringLiteral("-")});
    if (!led.waitForStarted())
        qFatal("korvane-led did not start");
    // Its start-up is not part of the figure.
    std::this_thread::sleep_for(200ms);
    const double cpuBefore = childCpuSeconds(led.processId());
    const Clock::time_point start = Clock::now();
    flooder.join();
    const double cpu = childCpuSeconds(led.processId()) - cpuBefore;
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    led.closeWriteChannel();
    led.waitForFinished(10000);
    std::printf("flood-led (%s): cpu_percent=%.1f board_mb_per_s=%.1f cpu_us_per_mb=%.0f\n",
        rateName(bytesPerSecond), 100 * cpu / took, flooded.first / took / 1e6,
        1e6 * cpu / (flooded.first / 1e6));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FloodingBoard board;
    for (const double rate : {fastEthernet, unbounded}) {
        measureWindow(board, rate);
        measureLed(board, rate);
    }
    return 0;
}
