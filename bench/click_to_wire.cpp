// From the release of the mouse button on "LED ON" to the moment a peer on
// 127.0.0.1, reading on a thread of its own, has both bytes: for the real
// window and for the bare one, press by press in turn.

#include "BareWindow.h"
#include "FakeBoard.h"
#include "Form1.h"
#include "Stats.h"
#include "StatusTexts.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr int presses = 200;

// One press; returns the microseconds from the release to the second byte.
double pressAndTime(QAbstractButton *button, const FakeBoard &peer, int index)
{
    QCoreApplication::processEvents();
    const QPoint centre = button->rect().center();
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    const auto released = FakeBoard::Clock::now();
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    const qsizetype lastByte = 2 * index + 1;
    if (!peer.waitForBytes(lastByte + 1, 5s))
        qFatal("press %d did not reach the peer", index);
    return std::chrono::duration<double, std::micro>(peer.arrivalOf(lastByte) - released).count();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FakeBoard ourBoard;
    FakeBoard floorBoard;

    Form1 window;
    window.show();
    BareWindow bare;
    QTcpSocket floorSocket;
    floorSocket.connectToHost(QHostAddress::LocalHost, floorBoard.port());
    if (!floorSocket.waitForConnected(5000))
        qFatal("the bare window cannot reach its peer");
    bare.setSocket(&floorSocket);
    bare.show();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowExposed(&bare))
        qFatal("the windows were not shown");
    clickConnection(&window, QStringLiteral("127.0.0.1"), ourBoard.port());
    if (statusOf(&window) != status::ok)
        qFatal("the window did not connect");

    auto *ledOn = window.findChild<QAbstractButton *>(QStringLiteral("Command3"));
    std::vector<double> ours;
    std::vector<double> floor;
    for (int i = 0; i < presses; ++i) {
        ours.push_back(pressAndTime(ledOn, ourBoard, i));
        floor.push_back(pressAndTime(bare.ledOn(), floorBoard, i));
    }

    std::printf("click-to-wire: median_us=%.0f p99_us=%.0f floor_median_us=%.0f ratio=%.2f\n",
        median(ours), quantile(ours, 0.99), median(floor), median(ours) / median(floor));
    return 0;
}
