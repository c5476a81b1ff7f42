/*
 * Shows a window, prints one line of two numbers about it and quits. Normally these are the
 * monotonic clock just after the first paint and the peak resident memory in kB, prompted by an
 * event filter on the window. With "idle" as the first argument, a second thread lets the window
 * settle, then reports the CPU milliseconds and voluntary context switches of the other threads
 * over ten seconds.
 */
#include "StartupProbe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Gives the first number after the field's name: "VmHWM: 51200 kB" gives 51200. A file that cannot
// be opened, or lacks the field, counts as 0.
long long statusField(const QString &path, const QByteArray &field)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

struct ThreadUse {
    long long cpuTicks = 0;
    long long wakeups = 0;
};

// CPU time and voluntary context switches of every thread but the caller.
ThreadUse threadUse()
{
    ThreadUse use;
    const QString self = QString::number(gettid());
    for (const QString &task :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self)
            continue;
        const QString dir = QStringLiteral("/proc/self/task/") + task;
        use.wakeups += statusField(dir + QStringLiteral("/status"), "voluntary_ctxt_switches:");
        QFile stat(dir + QStringLiteral("/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            // The thread's name stands in parentheses and may hold spaces, so the split starts
            // after the last one. That rest begins with a space, which makes entry 0 empty, entry
            // 1 the state, and entries 12 and 13 the user and system ticks.
            const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
            use.cpuTicks += fields.value(12).toLongLong() + fields.value(13).toLongLong();
        }
    }
    return use;
}

// Quits at the first paint of the window, after the frame is done.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The filter runs before the window handles the paint, so the reading waits for the
            // event loop's next turn.
            QTimer::singleShot(0, qApp, [] {
                std::printf("%lld %lld\n", monotonicNanoseconds(),
                    statusField(QStringLiteral("/proc/self/status"), "VmHWM:"));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int measureIdle(QApplication &app, QWidget &window)
{
    window.show();
    std::thread meter([] {
        // Once the window is up, no control keeps the focus: a focused text
        // box would blink its caret.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Widgets belong to the application's thread, so the call is queued there.
        QMetaObject::invokeMethod(qApp, [] {
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const ThreadUse before = threadUse();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const ThreadUse after = threadUse();
        // Ticks become milliseconds: at 100 ticks a second, 3 ticks print as 30.
        std::printf("%.0f %lld\n",
            double(after.cpuTicks - before.cpuTicks) * 1000.0 / double(sysconf(_SC_CLK_TCK)),
            after.wakeups - before.wakeups);
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int status = app.exec();
    // The meter still uses the application, so it must end before this returns and the caller
    // destroys it.
    meter.join();
    return status;
}

} // namespace

int runStartupProbe(
    int argc, char *argv[], const std::function<std::unique_ptr<QWidget>()> &makeWindow)
{
    QApplication app(argc, argv);
    // Declared before the window, so that it outlives the window it filters.
    FirstPaint firstPaint;
    const std::unique_ptr<QWidget> window = makeWindow();
    if (app.arguments().value(1) == QLatin1String("idle"))
        return measureIdle(app, *window);
    window->installEventFilter(&firstPaint);
    window->show();
    return app.exec();
}
