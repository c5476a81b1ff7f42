// From the release of the mouse button on "LED ON" to the moment a peer on
// 127.0.0.1, reading on a thread of its own, has both bytes: for the real
// window and for the bare one, press by press in turn. In an X server the
// presses are real input, made through XTest from a thread of their own
// while the windows run their event loop, so that each goes through the
// server and the window's event queue as a user's does; elsewhere
// (offscreen, or built without XTest) they are QTest's events, handed to
// the button directly.

#include "BareWindow.h"
#include "FakeBoard.h"
#include "Form1.h"
#include "Stats.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#ifdef KORVANE_XTEST
#include "XTestMouse.h"
#endif

#include <QAbstractButton>
#include <QApplication>
#include <QTcpSocket>
#include <QTest>

#include <array>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int presses = 200;

struct Target {
    QAbstractButton *button;
    const FakeBoard *peer;
};
using Times = std::array<std::vector<double>, 2>;

// The microseconds from the release to the second byte of the press.
double microsecondsToWire(const FakeBoard &peer, int index, FakeBoard::Clock::time_point released)
{
    const qsizetype lastByte = 2 * index + 1;
    if (!peer.waitForBytes(lastByte + 1, 5s))
        qFatal("press %d did not reach the peer", index);
    return std::chrono::duration<double, std::micro>(peer.arrivalOf(lastByte) - released).count();
}

double pressWithQTest(const Target &target, int index)
{
    QCoreApplication::processEvents();
    const QPoint centre = target.button->rect().center();
    QTest::mousePress(target.button, Qt::LeftButton, {}, centre);
    const auto released = FakeBoard::Clock::now();
    QTest::mouseRelease(target.button, Qt::LeftButton, {}, centre);
    return microsecondsToWire(*target.peer, index, released);
}

Times timeWithQTest(const std::array<Target, 2> &targets)
{
    Times times;
    for (int i = 0; i < presses; ++i)
        for (std::size_t which = 0; which < targets.size(); ++which)
            times[which].push_back(pressWithQTest(targets[which], i));
    return times;
}

#ifdef KORVANE_XTEST
// Called off the window's thread: returns once that thread has run every
// event so far (a press's pause included) and has then rested a while, as
// it has when a user's next move comes.
void waitUntilTheWindowRests()
{
    QMetaObject::invokeMethod(
        qApp, [] {}, Qt::BlockingQueuedConnection);
    std::this_thread::sleep_for(10ms);
}

Times timeWithXTest(const std::array<Target, 2> &targets)
{
    std::array<QPoint, 2> centres;
    for (std::size_t which = 0; which < targets.size(); ++which)
        centres[which] = targets[which].button->mapToGlobal(targets[which].button->rect().center());
    Times times;
    std::thread user([&] {
        XTestMouse mouse;
        for (int i = 0; i < presses; ++i) {
            for (std::size_t which = 0; which < targets.size(); ++which) {
                mouse.moveTo(centres[which]);
                waitUntilTheWindowRests();
                mouse.pressLeft();
                waitUntilTheWindowRests();
                const auto released = FakeBoard::Clock::now();
                mouse.releaseLeft();
                times[which].push_back(microsecondsToWire(*targets[which].peer, i, released));
            }
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    user.join();
    return times;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FakeBoard ourBoard;
    FakeBoard floorBoard;

    Form1 window;
    window.move(0, 0);
    window.show();
    BareWindow bare;
    QTcpSocket floorSocket;
    floorSocket.connectToHost(QHostAddress::LocalHost, floorBoard.port());
    if (!floorSocket.waitForConnected(5000))
        qFatal("the bare window cannot reach its peer");
    bare.setSocket(&floorSocket);
    // Beside ours, so that the pointer reaches each without the other in the way.
    bare.move(window.frameGeometry().right() + 20, 0);
    bare.show();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowExposed(&bare))
        qFatal("the windows were not shown");
    clickConnection(&window, QStringLiteral("127.0.0.1"), ourBoard.port());
    if (statusOf(&window) != status::ok)
        qFatal("the window did not connect");

    const std::array<Target, 2> targets
        = {Target{window.findChild<QAbstractButton *>(QStringLiteral("Command3")), &ourBoard},
            Target{bare.ledOn(), &floorBoard}};
#ifdef KORVANE_XTEST
    const bool realInput = QGuiApplication::platformName() == QLatin1String("xcb");
    const Times times = realInput ? timeWithXTest(targets) : timeWithQTest(targets);
#else
    const bool realInput = false;
    const Times times = timeWithQTest(targets);
#endif
    const std::vector<double> &ours = times[0];
    const std::vector<double> &floor = times[1];

    std::printf("click-to-wire (%s): median_us=%.0f p99_us=%.0f floor_median_us=%.0f ratio=%.2f\n",
        realInput ? "XTest" : "QTest", median(ours), quantile(ours, 0.99), median(floor),
        median(ours) / median(floor));
    return 0;
}
