#include "FakeBoard.h"
#include "Form1.h"
#include "PressPattern.h"
#include "WindowDriving.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Where the stack of the window's thread reaches at the moment of the call.
std::uintptr_t stackPosition()
{
    volatile char marker = 0;
    return reinterpret_cast<std::uintptr_t>(&marker);
}

} // namespace

// Storms of presses, far faster than the window's pauses, queued while the
// window is busy. The event dispatcher chosen in main delivers queued
// clicks nested inside the press before them, as real mouse input does.
class TestStorm : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tenThousandPressesArriveCompleteAndInOrder();
    void closingInAStormSendsNothingMoreAndLetsGoOfTheBoard();

private:
    void openWindow(std::chrono::milliseconds ledPause);
    std::unique_ptr<FakeBoard> board;
    std::unique_ptr<Form1> window;
    PressPattern presses;
};

void TestStorm::init()
{
    board = std::make_unique<FakeBoard>();
}

void TestStorm::cleanup()
{
    window.reset();
    board.reset();
}

void TestStorm::openWindow(std::chrono::milliseconds ledPause)
{
    window = std::make_unique<Form1>(nullptr, ledPause);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    clickConnection(window.get(), QStringLiteral("127.0.0.1"), board->port());
    QCOMPARE(statusOf(window.get()), QStringLiteral("Connection - OK"));
}

void TestStorm::tenThousandPressesArriveCompleteAndInOrder()
{
    openWindow(1ms);
    const std::uintptr_t base = stackPosition();
    std::uintptr_t deepest = base;
    const auto probeStack = [&deepest] { deepest = std::min(deepest, stackPosition()); };

    QByteArray expected;
    for (int batch = 0; batch < 200; ++batch) {
        QMetaObject::invokeMethod(this, probeStack, Qt::QueuedConnection);
        expected += presses.queue(window.get(), 50);
    }
    QCoreApplication::processEvents();

    qInfo("deepest stack of the presses: %zu KiB", static_cast<std::size_t>(base - deepest) / 1024);
    QVERIFY(board->waitForBytes(expected.size(), 60s));
    QCOMPARE(board->received().size(), expected.size());
    QCOMPARE(board->received(), expected);
    QCOMPARE(statusOf(window.get()), QStringLiteral("Connection - OK"));
}

// Long pauses, so that any pause left to run after the close would show.
void TestStorm::closingInAStormSendsNothingMoreAndLetsGoOfTheBoard()
{
    openWindow(1s);
    const QByteArray expected = presses.queue(window.get(), 40);
    FakeBoard::Clock::time_point closedAt;
    QMetaObject::invokeMethod(
        window.get(),
        [this, &closedAt] {
            closedAt = FakeBoard::Clock::now();
            window->close();
        },
        Qt::QueuedConnection);
    presses.queue(window.get(), 40);
    QCoreApplication::processEvents();

    QVERIFY(board->waitForEnd(5s));
    const auto letGo
        = std::chrono::duration_cast<std::chrono::milliseconds>(board->endedAt() - closedAt);
    qInfo("the board saw the connection end %lld ms after the close",
        static_cast<long long>(letGo.count()));
    QVERIFY2(letGo < 5s, "no pause runs after the close");
    QCOMPARE(board->received(), expected);
}

// Queued clicks nest only under Qt's own event dispatcher, as input from
// the window system does under any; the storm must meet that shape.
int main(int argc, char *argv[])
{
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    TestStorm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storm.moc"
