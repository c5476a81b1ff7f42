// The times behind the rows against the board on lwIP (tests/lwipboard),
// against it and against the fake board on Linux: the gaps between
// korvane-led's commands at the board and its segments per command, the
// segments of a burst of nested presses in the window, how soon the
// window says "Connection - Fail" after a freeze or a close, and how soon
// korvane-led lets go of a board that stopped reading. Needs root for its
// own network namespace; prints why where it has none.

#include "BoardUnderTest.h"
#include "Form1.h"
#include "LedCommand.h"
#include "LoopbackOnlyNetwork.h"
#include "StackRows.h"
#include "StatusTexts.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using Stack = BoardUnderTest::Stack;
using Behaviour = BoardUnderTest::Behaviour;

using status::failed;
using status::ok;

const char *nameOf(Stack stack)
{
    return stack == Stack::Lwip ? "lwip" : "linux";
}

// Milliseconds until the window's status reads the text, or -1.
qint64 msUntilStatus(const QWidget &window, const QString &status, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (statusOf(&window) != status && clock.elapsed() < limitMs)
        QTest::qWait(5);
    return statusOf(&window) == status ? clock.elapsed() : -1;
}

bool connectWindow(Form1 &window, const BoardUnderTest &board)
{
    clickConnection(&window, board.host(), board.port());
    return msUntilStatus(window, ok, 5000) >= 0;
}

void ledPacing(Stack stack)
{
    BoardUnderTest board(stack);
    QStringList arguments{QStringLiteral("--host"), board.host(), QStringLiteral("--port"),
        QString::number(board.port())};
    const int commands = 40;
    for (int i = 0; i < commands / 2; ++i)
        arguments << QStringLiteral("on") << QStringLiteral("off");
    QProcess led;
    led.start(QStringLiteral(LED_PROGRAM), arguments);
    led.waitForFinished(60000);
    board.waitForBytes(2 * commands, 5s);
    const QList<double> gaps = gapsMs(board.commandArrivals());
    std::printf("lwip-board %s led-pacing: commands=%d segments=%d gaps %s exit=%d\n",
        nameOf(stack), commands, board.dataSegments(), qPrintable(describeGaps(gaps)),
        led.exitCode());
}

void windowBurst(Stack stack)
{
    BoardUnderTest board(stack);
    Form1 window;
    window.show();
    if (!connectWindow(window, board))
        return;
    for (const char *button : {"Command3", "Command2", "Command3", "Command2"})
        QMetaObject::invokeMethod(window.findChild<QAbstractButton *>(QLatin1String(button)),
            &QAbstractButton::click, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    board.waitForBytes(8, 5s);
    const QList<BoardUnderTest::Clock::time_point> arrivals = board.commandArrivals();
    const double spanMs = arrivals.size() < 2
        ? 0
        : std::chrono::duration<double, std::milli>(arrivals.last() - arrivals.first()).count();
    std::printf("lwip-board %s window-burst: presses=4 segments=%d span_ms=%.1f\n", nameOf(stack),
        board.dataSegments(), spanMs);
}

// A press into a board that froze after a first press (commands 1), or a
// board that froze as the connection was made (commands 0): the time from
// the last press, or from the freeze.
void windowFreeze(Stack stack, int commands, const char *name)
{
    BoardUnderTest board(stack, Behaviour::FreezesAfter, commands);
    Form1 window;
    window.show();
    if (!connectWindow(window, board))
        return;
    if (commands > 0)
        pressLed(&window, LedCommand::on);
    board.waitForFault(5s);
    QElapsedTimer clock;
    clock.start();
    if (commands > 0)
        pressLed(&window, LedCommand::off);
    const bool told = msUntilStatus(window, failed, 30000) >= 0;
    std::printf("lwip-board %s %s: fail_ms=%lld\n", nameOf(stack), name,
        static_cast<long long>(told ? clock.elapsed() : -1));
}

void windowCloseAfterPress(Stack stack)
{
    BoardUnderTest board(stack, Behaviour::ClosesAfter, 1);
    Form1 window;
    window.show();
    if (!connectWindow(window, board))
        return;
    QElapsedTimer clock;
    clock.start();
    pressLed(&window, LedCommand::on);
    const qint64 ms = msUntilStatus(window, failed, 5000);
    std::printf("lwip-board %s window-close-after-press: fail_ms_after_press=%lld\n", nameOf(stack),
        static_cast<long long>(ms < 0 ? -1 : clock.elapsed()));
}

void ledNeverReads(Stack stack)
{
    BoardUnderTest board(stack, Behaviour::NeverReads);
    QProcess led;
    QElapsedTimer clock;
    clock.start();
    led.start(QStringLiteral(LED_PROGRAM),
        {QStringLiteral("--host"), board.host(), QStringLiteral("--port"),
            QString::number(board.port()), QStringLiteral("--pause"), QStringLiteral("0"),
            QStringLiteral("-")});
    led.write(QByteArray("on\n").repeated(40000));
    led.closeWriteChannel();
    led.waitForFinished(60000);
    const qint64 took = clock.elapsed();
    QProcess next;
    next.start(QStringLiteral(LED_PROGRAM),
        {QStringLiteral("--host"), board.host(), QStringLiteral("--port"),
            QString::number(board.port()), QStringLiteral("on")});
    next.waitForFinished(30000);
    std::printf("lwip-board %s led-never-reads: exit=%d after_ms=%lld next_exit=%d\n",
        nameOf(stack), led.exitCode(), static_cast<long long>(took), next.exitCode());
}

} // namespace

int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    // Queued presses nest under Qt's own event dispatcher.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    if (const QString why = LwipBoard::unavailableReason(); !why.isEmpty()) {
        std::printf("lwip-board: skipped, %s\n", qPrintable(why));
        return 0;
    }
    for (const Stack stack : {Stack::Lwip, Stack::Linux}) {
        ledPacing(stack);
        windowBurst(stack);
        windowFreeze(stack, 1, "window-press-into-frozen");
        windowFreeze(stack, 0, "window-frozen-while-idle");
        windowCloseAfterPress(stack);
        ledNeverReads(stack);
    }
    return 0;
}
