#include "CloseOnSignal.h"
#include "FakeBoard.h"
#include "Form1.h"
#include "PressPattern.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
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
    void aSignalInAStormClosesOnceTheQueuedPressesHaveSent_data();
    void aSignalInAStormClosesOnceTheQueuedPressesHaveSent();
    void closingInAStormDeliversWhateverTheBoardSends_data();
    void closingInAStormDeliversWhateverTheBoardSends();
    void closingEndsSoonWhenTheBoardTakesNothing();
    void aCloseMadeWhileAPressRunsEventsEndsItBeforeItsPause();

private:
    void openWindow(std::chrono::milliseconds ledPause);
    std::chrono::milliseconds closeAndLetGo();
    std::unique_ptr<FakeBoard> board;
    WindowFixture window;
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
    QVERIFY(window.open(nullptr, ledPause));
    clickConnection(window.get(), QStringLiteral("127.0.0.1"), board->port());
    // A busy machine may answer after the click's settle time.
    QTRY_COMPARE(statusOf(window.get()), status::ok);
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
    QCOMPARE(statusOf(window.get()), status::ok);
}

// Pauses of an hour: a pause that ran after the close would hold the test
// past its time-out, so passing at all shows that none did.
void TestStorm::closingInAStormSendsNothingMoreAndLetsGoOfTheBoard()
{
    openWindow(1h);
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

    QVERIFY(board->waitForEnd(10s));
    const auto letGo
        = std::chrono::duration_cast<std::chrono::milliseconds>(board->endedAt() - closedAt);
    qInfo("the board saw the connection end %lld ms after the close",
        static_cast<long long>(letGo.count()));
    QCOMPARE(board->received(), expected);
}

void TestStorm::aSignalInAStormClosesOnceTheQueuedPressesHaveSent_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// As the program takes the signals. The signal arrives amid the presses'
// pauses, of an hour each: passing at all shows that the pause under way
// ended and no other began. Every press queued before the signal sends.
void TestStorm::aSignalInAStormClosesOnceTheQueuedPressesHaveSent()
{
    QFETCH(int, signal);
    // As a program started in a terminal has it: a test run in the
    // background may have SIGINT ignored, which the program would keep.
    std::signal(signal, SIG_DFL);
    openWindow(1h);
    const CloseOnSignal closeOnSignal([this] { window->requestClose(); });
    const QByteArray expected = presses.queue(window.get(), 40);
    QMetaObject::invokeMethod(
        this, [signal] { std::raise(signal); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();

    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(CloseOnSignal::receivedSignal(), signal);
    QVERIFY(board->waitForBytes(expected.size(), 10s));
    QCOMPARE(board->received(), expected);
    QVERIFY(board->waitForEnd(10s));
}

// Closes the window in the middle of the queued presses, as the window
// system's close button does, and tells how long the window took to let go
// of the board once it was gone, as the program does when it ends.
std::chrono::milliseconds TestStorm::closeAndLetGo()
{
    QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection);
    presses.queue(window.get(), 40);
    QCoreApplication::processEvents();
    if (window->isVisible())
        qFatal("the window did not close");
    QElapsedTimer gone;
    gone.start();
    window.reset();
    return std::chrono::milliseconds(gone.elapsed());
}

// A board that talks back leaves unread bytes at the close, which would
// make the end a reset that throws away what was not yet sent.
void TestStorm::closingInAStormDeliversWhateverTheBoardSends_data()
{
    QTest::addColumn<FakeBoard::Behaviour>("behaviour");
    QTest::newRow("board that answers each command") << FakeBoard::Behaviour::AnswersEachCommand;
    QTest::newRow("board that floods") << FakeBoard::Behaviour::Floods;
    QTest::newRow("board that sends nothing") << FakeBoard::Behaviour::Records;
}

// Several rounds, since a reset loses bytes only when the board's answer
// happens to be unread at the moment of the close.
void TestStorm::closingInAStormDeliversWhateverTheBoardSends()
{
    QFETCH(FakeBoard::Behaviour, behaviour);
    for (int round = 0; round < 5; ++round) {
        board = std::make_unique<FakeBoard>(behaviour);
        openWindow(1ms);
        const QByteArray expected = presses.queue(window.get(), 300);

        const std::chrono::milliseconds letGo = closeAndLetGo();
        qInfo("the window let go of the board %lld ms after it was gone",
            static_cast<long long>(letGo.count()));
        QVERIFY(board->waitForBytes(expected.size(), 10s));
        QCOMPARE(board->received(), expected);
        QVERIFY(letGo < 1s);
    }
}

// A board that reads nothing holds the close up no longer than its grace;
// what the kernel took by then it still delivers once the board reads.
void TestStorm::closingEndsSoonWhenTheBoardTakesNothing()
{
    board = std::make_unique<FakeBoard>(FakeBoard::Behaviour::NeverReads);
    openWindow(1ms);
    const QByteArray expected = presses.queue(window.get(), 40000);

    const std::chrono::milliseconds letGo = closeAndLetGo();
    qInfo("the window let go of a board that reads nothing %lld ms after it was gone",
        static_cast<long long>(letGo.count()));
    QVERIFY(letGo < 1s);
    board->startReading();
    QVERIFY(board->waitForBytes(expected.size(), 10s));
    QCOMPARE(board->received(), expected);
}

// A close request that arrives while a press runs events, as one from the
// window system does while a press nested in it pauses, is seen before that
// press pauses in turn. Here an event the press runs makes the request.
// With a pause of an hour, passing at all shows that the press never paused.
void TestStorm::aCloseMadeWhileAPressRunsEventsEndsItBeforeItsPause()
{
    openWindow(1h);
    const QByteArray expected = presses.queue(window.get(), 1);
    QMetaObject::invokeMethod(
        window.get(),
        [this] { QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    QCoreApplication::processEvents();

    QVERIFY(!window->isVisible());
    QVERIFY(board->waitForEnd(10s));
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
