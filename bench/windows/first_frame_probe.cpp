// Shows the real window (ours) or the bare one (bare) and, once its first
// frame is painted, prints the wall clock in nanoseconds since 1970 and the
// peak working set in KiB, then exits. Built for Windows: the script that
// starts it under Wine reads the same clock before the start.

#include "BareWindow.h"
#include "Form1.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

namespace {

long long wallClockNanoseconds()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr long long ticksFrom1601To1970 = 116444736000000000LL;
    return (ticks - ticksFrom1601To1970) * 100;
}

long long peakWorkingSetKiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
}

// Quits at the first paint of the window, after the frame is done.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("%lld %lld\n", wallClockNanoseconds(), peakWorkingSetKiB());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    std::unique_ptr<QWidget> window;
    if (app.arguments().value(1) == QLatin1String("bare"))
        window = std::make_unique<BareWindow>();
    else
        window = std::make_unique<Form1>();
    window->installEventFilter(&firstPaint);
    window->show();
    return app.exec();
}
