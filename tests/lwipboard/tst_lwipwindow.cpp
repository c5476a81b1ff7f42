#include "BoardSilence.h"
#include "BoardUnderTest.h"
#include "Form1.h"
#include "LedCommand.h"
#include "LoopbackOnlyNetwork.h"
#include "RetransmissionCap.h"
#include "StackRows.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

using Stack = BoardUnderTest::Stack;
using Behaviour = BoardUnderTest::Behaviour;

namespace {

using status::failed;
using status::ok;

// Generous limits on what docs/using.md promises ("What the status line
// says"); the times themselves go to the log and to the bench's figures.
constexpr int pressFailLimitMs = 10000; // "about 4.5 s after the press"
constexpr int idleFailLimitMs = 30000; // "about 11 s after its last answer"
constexpr int closeFailLimitMs = 5000; // at once, or after the press's hold

void queueClick(QWidget *window, const char *button)
{
    auto *target = window->findChild<QAbstractButton *>(QLatin1String(button));
    QMetaObject::invokeMethod(target, &QAbstractButton::click, Qt::QueuedConnection);
}

// The status reads the text within the time; logs how long it took.
bool becomes(const QWidget *window, const QString &status, int limitMs, const char *since)
{
    QElapsedTimer clock;
    clock.start();
    while (statusOf(window) != status && clock.elapsed() < limitMs)
        QTest::qWait(10);
    qInfo("\"%s\" %lld ms after %s", qPrintable(statusOf(window)),
        static_cast<long long>(clock.elapsed()), since);
    return statusOf(window) == status;
}

// The status keeps reading the text for the whole time.
bool holds(const QWidget *window, const QString &status, std::chrono::milliseconds time)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count()) {
        if (statusOf(window) != status)
            return false;
        QTest::qWait(50);
    }
    return statusOf(window) == status;
}

} // namespace

// The window against a board on the embedded TCP stack of real boards
// (lwIP, which delays its ACKs and serves one client at a time) and the
// fake board on Linux: one segment a command, also in a burst; every fault
// of the board ends in a status that tells the truth.
class TestLwipWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void burstLeavesOneSegmentACommandAtOnce_data() { addStackRows(); }
    void burstLeavesOneSegmentACommandAtOnce();
    void boardFrozenAfterAPressFails_data() { addStackRows(); }
    void boardFrozenAfterAPressFails();
    void boardFrozenWhileIdleFails_data() { addStackRows(); }
    void boardFrozenWhileIdleFails();
    void rebootedBoardResetsAndTakesTheNextConnection_data() { addStackRows(); }
    void rebootedBoardResetsAndTakesTheNextConnection();
    void boardClosingAfterACommandFailsAfterTheHold_data() { addStackRows(); }
    void boardClosingAfterACommandFailsAfterTheHold();
    void secondClientIsTurnedAwayWhileTheWindowKeepsItsOwn_data() { addStackRows(); }
    void secondClientIsTurnedAwayWhileTheWindowKeepsItsOwn();
    void idleConnectionStaysUpOnKeepalive_data() { addStackRows(); }
    void idleConnectionStaysUpOnKeepalive();
    void boardThatMissedOurResetIsFreedByTheNextConnection_data() { addStackRows(); }
    void boardThatMissedOurResetIsFreedByTheNextConnection();
    void windowClosedWhileTheBoardIsSilentLeavesItFree_data() { addStackRows(); }
    void windowClosedWhileTheBoardIsSilentLeavesItFree();

private:
    void connectTo(const BoardUnderTest &board);
    // The board of the current row, playing the behaviour, with the window
    // connected to it; null where the row is over (skipped or failed).
    std::unique_ptr<BoardUnderTest> connectedBoard(
        Behaviour behaviour = Behaviour::Reads, int commands = 0);
    WindowFixture window;
};

void TestLwipWindow::init()
{
    QVERIFY(window.open());
}

void TestLwipWindow::cleanup()
{
    window.reset();
}

void TestLwipWindow::connectTo(const BoardUnderTest &board)
{
    clickConnection(window.get(), board.host(), board.port());
    // A board on a TAP may answer after the click's settle time.
    QVERIFY(becomes(window.get(), ok, 5000, "the click of \"Connection\""));
}

std::unique_ptr<BoardUnderTest> TestLwipWindow::connectedBoard(Behaviour behaviour, int commands)
{
    std::unique_ptr<BoardUnderTest> board = startBoard(behaviour, commands);
    if (!board)
        return nullptr;
    connectTo(*board);
    if (QTest::currentTestFailed())
        return nullptr;
    return board;
}

// Presses queued while one is held nest inside it (under Qt's own event
// dispatcher, as this test runs) and leave at once, before any hold.
void TestLwipWindow::burstLeavesOneSegmentACommandAtOnce()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard();
    if (!board)
        return;
    for (const char *button : {"Command3", "Command2", "Command3", "Command2"})
        queueClick(window.get(), button);
    QCoreApplication::processEvents();
    QVERIFY(board->waitForBytes(8, 5s));

    QCOMPARE(board->received(), QByteArray::fromHex("1003100010031000"));
    const QList<BoardUnderTest::Clock::time_point> arrivals = board->commandArrivals();
    const double spanMs
        = std::chrono::duration<double, std::milli>(arrivals.last() - arrivals.first()).count();
    qInfo("4 nested presses in %d segments over %.1f ms", board->dataSegments(), spanMs);
    QCOMPARE(board->dataSegments(), 4);
    // Presses held one after another would take three holds of 200 ms.
    QVERIFY2(spanMs < 600, qPrintable(QString::number(spanMs)));
}

// Power lost after the first press: the second is never acknowledged.
void TestLwipWindow::boardFrozenAfterAPressFails()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard(Behaviour::FreezesAfter, 1);
    if (!board)
        return;
    pressLed(window.get(), LedCommand::on);
    QVERIFY(board->waitForFault(5s));
    pressLed(window.get(), LedCommand::off);
    QVERIFY(becomes(window.get(), failed, pressFailLimitMs, "the press into a frozen board"));
}

// Power lost with nothing to send: only the link's idle probes can tell.
void TestLwipWindow::boardFrozenWhileIdleFails()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard(Behaviour::FreezesAfter, 0);
    if (!board)
        return;
    QVERIFY(board->waitForFault(5s));
    QVERIFY(becomes(window.get(), failed, idleFailLimitMs, "the board froze, idle"));
}

// The board restarts after the first press; the next press meets a stack
// that knows no connection and is reset. "Connection" reaches it again.
void TestLwipWindow::rebootedBoardResetsAndTakesTheNextConnection()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard(Behaviour::RebootsAfter, 1);
    if (!board)
        return;
    pressLed(window.get(), LedCommand::on);
    QVERIFY(board->waitForFault(5s));
    QCOMPARE(statusOf(window.get()), ok);
    pressLed(window.get(), LedCommand::off);
    QVERIFY(
        becomes(window.get(), failed, closeFailLimitMs, "the hold of the press after the reboot"));
    connectTo(*board);
    if (QTest::currentTestFailed())
        return;
    pressLed(window.get(), LedCommand::on);
    QVERIFY(board->waitForBytes(4, 5s));
    QCOMPARE(board->received(), QByteArray::fromHex("10031003"));
}

// The board closes as the command arrives; the window tells once the
// press's 200 ms hold is over. The board is free for the next connection.
void TestLwipWindow::boardClosingAfterACommandFailsAfterTheHold()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard(Behaviour::ClosesAfter, 1);
    if (!board)
        return;
    QElapsedTimer sincePress;
    sincePress.start();
    pressLed(window.get(), LedCommand::on);
    QVERIFY(becomes(window.get(), failed, closeFailLimitMs, "the end of the press's hold"));
    qInfo("\"%s\" %lld ms after the press", qPrintable(failed),
        static_cast<long long>(sincePress.elapsed()));
    QVERIFY(board->waitForFault(5s));
    connectTo(*board);
    if (QTest::currentTestFailed())
        return;
    pressLed(window.get(), LedCommand::off);
    QVERIFY(board->waitForBytes(4, 5s));
    QCOMPARE(board->received(), QByteArray::fromHex("10031000"));
}

// A board that serves one client at a time resets korvane-led's connection
// while the window holds its own: korvane-led says so, and the window
// keeps its connection and status. lwIP resets the newcomer as its
// handshake completes, before it takes any byte: status 6, "0 of 1". The
// kernel of the fake board on Linux acknowledges the command before the
// board gets to reset, so that there status 0 tells the truth too.
void TestLwipWindow::secondClientIsTurnedAwayWhileTheWindowKeepsItsOwn()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard();
    if (!board)
        return;
    // When the reset comes against the command's leaving is a race: every
    // run must tell it.
    const int runs = 20;
    QStringList untrue;
    for (int run = 0; run < runs; ++run) {
        QProcess led;
        led.start(QStringLiteral(LED_PROGRAM),
            {QStringLiteral("--host"), board->host(), QStringLiteral("--port"),
                QString::number(board->port()), QStringLiteral("on")});
        QVERIFY(led.waitForFinished(30000));
        const QString said = QString::fromLocal8Bit(led.readAllStandardError());
        const bool toldTheReset
            = led.exitCode() == 6 && said.contains(QLatin1String(": 0 of 1 acknowledged"));
        const bool acknowledgedByLinux = board->stack() == Stack::Linux && led.exitCode() == 0;
        if (!toldTheReset && !acknowledgedByLinux)
            untrue << QStringLiteral("exit %1: %2").arg(led.exitCode()).arg(said.trimmed());
    }
    QTRY_VERIFY(board->turnedAway() >= runs);
    qInfo("%d connections turned away for %d runs", board->turnedAway(), runs);
    QVERIFY2(untrue.isEmpty(), qPrintable(untrue.join(u'\n')));

    QVERIFY(holds(window.get(), ok, 1s));
    pressLed(window.get(), LedCommand::off);
    QVERIFY(board->waitForBytes(2, 5s));
    QCOMPARE(board->received(), QByteArray::fromHex("1000"));
    QCOMPARE(statusOf(window.get()), ok);
}

// Ten idle seconds, over ten of the link's probes, which the board's stack
// answers while its firmware is idle.
void TestLwipWindow::idleConnectionStaysUpOnKeepalive()
{
    const std::unique_ptr<BoardUnderTest> board = connectedBoard();
    if (!board)
        return;
    const int emptyBefore = board->emptySegments();
    QVERIFY(holds(window.get(), ok, 10s));
    const int probes = board->emptySegments() - emptyBefore;
    qInfo("%d probes in 10 idle seconds", probes);
    // Generous: a probe after every quiet second would be nine or ten.
    QVERIFY2(probes >= 3, qPrintable(QString::number(probes)));
    pressLed(window.get(), LedCommand::on);
    QVERIFY(board->waitForBytes(2, 5s));
    QCOMPARE(board->received(), QByteArray::fromHex("1003"));
    QCOMPARE(statusOf(window.get()), ok);
}

// The board falls silent after a press; the link gives up and resets the
// connection, but the reset is lost in the silence, so that the board,
// which serves one client at a time, still holds it. "Connection" once the
// silence is over reaches the board all the same.
void TestLwipWindow::boardThatMissedOurResetIsFreedByTheNextConnection()
{
    if (const QString why = BoardSilence::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const std::unique_ptr<BoardUnderTest> connected = connectedBoard();
    if (!connected)
        return;
    BoardUnderTest &board = *connected;
    BoardSilence silence(board.port(), board.cable());
    QVERIFY(silence.begin());
    pressLed(window.get(), LedCommand::on);
    QVERIFY(becomes(window.get(), failed, int(RetransmissionCap::pressIntoSilenceLimit().count()),
        qPrintable("the press into the silence, " + RetransmissionCap::modeText())));
    QVERIFY(silence.end());
    connectTo(board);
    if (QTest::currentTestFailed())
        return;
    pressLed(window.get(), LedCommand::off);
    QVERIFY(board.waitForBytes(2, 5s));
    QCOMPARE(board.received().right(2), QByteArray::fromHex("1000"));
}

// The window is closed 0.6 s into a 3 s silence that began with a press:
// the command still arrives once the silence is over, and the board is
// free for the next client within 10 s of the silence's end.
void TestLwipWindow::windowClosedWhileTheBoardIsSilentLeavesItFree()
{
    if (const QString why = BoardSilence::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const std::unique_ptr<BoardUnderTest> connected = connectedBoard();
    if (!connected)
        return;
    BoardUnderTest &board = *connected;
    BoardSilence silence(board.port(), board.cable());
    QVERIFY(silence.begin());
    QElapsedTimer silent;
    silent.start();
    pressLed(window.get(), LedCommand::on);
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 600 - silent.elapsed())));
    window->close();
    window.reset();
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 3000 - silent.elapsed())));
    QVERIFY(silence.end());
    QVERIFY(board.waitForBytes(2, 10s));
    QCOMPARE(board.received().left(2), QByteArray::fromHex("1003"));

    QElapsedTimer sinceTheSilence;
    sinceTheSilence.start();
    bool succeeded = false;
    while (!succeeded && sinceTheSilence.elapsed() < 10000) {
        QProcess led;
        led.start(QStringLiteral(LED_PROGRAM),
            {QStringLiteral("--host"), board.host(), QStringLiteral("--port"),
                QString::number(board.port()), QStringLiteral("off")});
        QVERIFY(led.waitForFinished(30000));
        succeeded = led.exitStatus() == QProcess::NormalExit && led.exitCode() == 0;
        if (!succeeded)
            QTest::qWait(1000);
    }
    qInfo("a run %lld ms after the silence's end %s, %s",
        static_cast<long long>(sinceTheSilence.elapsed()), succeeded ? "succeeded" : "still failed",
        qPrintable(RetransmissionCap::modeText()));
    QVERIFY(succeeded);
}

// The network namespace is made before Qt starts any thread.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    QApplication app(argc, argv);
    TestLwipWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lwipwindow.moc"
