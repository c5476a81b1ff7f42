/*
 * Drives the window's LED buttons and checks the bytes they send, the status text and the timing
 * of each press. Some tests connect the window to a FakeBoard on loopback and compare the bytes it
 * received. Others hand the window a RecordingSocket, whose request list shows what the window
 * asked for and which can be told to refuse, delay or lose the connection. Either way a test opens
 * the window first, then connects if it needs to, then presses; expected bytes are built from the
 * same captions that choose the buttons.
 */
#include "FakeBoard.h"
#include "Form1.h"
#include "LedNames.h"
#include "QueuedClick.h"
#include "RecordingSocket.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// "LED ON" and "LED OFF": what reaches the board, in which order, and what
// the window shows and does meanwhile.
class TestLedPresses : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void sendsExactlyTheCommandOfEachPress_data();
    void sendsExactlyTheCommandOfEachPress();
    void commandLeavesDuringThePause();
    void queuedPressesLeaveInClickOrderEachWithItsPause_data();
    void queuedPressesLeaveInClickOrderEachWithItsPause();

    void notConnectedSendsNothingButRunsEventsAndPauses();
    void refusedSendShowsFailureAndSkipsEventProcessing();
    void failureTextStaysAfterLaterSends();
    void endedConnectionSendsNothing();
    void pressDuringAnUnansweredAttemptFailsUntilItIsAnswered();
    void closingDuringEventProcessingSendsNothingMore_data();
    void closingDuringEventProcessingSendsNothingMore();

private:
    void openWindow(std::unique_ptr<ClientSocket> link = {});
    RecordingSocket *openWindowWithRecorder();
    void connectTo(quint16 port);
    QAbstractButton *button(const char *name) const;
    QString status() const;
    void press(const QString &caption) const;

    WindowFixture window;
};

namespace {

// An unknown caption aborts the whole run, so a mistyped one can't turn into a wrong expected byte
// or a press on another button.
std::uint8_t valueOf(const QString &caption)
{
    const auto value = ledValueOfName(caption.toStdString());
    if (!value)
        qFatal("no LED button is called %s", qPrintable(caption));
    return *value;
}

// The lead byte, then the LED value of each press.
QByteArray commandsFor(const QStringList &presses)
{
    QByteArray bytes;
    // Two bytes per press, in press order: "LED ON" then "LED OFF" gives 10 03 10 00.
    for (const QString &caption : presses)
        bytes += QByteArray(1, '\x10') + char(valueOf(caption));
    return bytes;
}

} // namespace

// Qt Test calls this after every test function and every data row, also when a check has failed,
// so each one starts without a window.
void TestLedPresses::cleanup()
{
    window.reset();
}

void TestLedPresses::openWindow(std::unique_ptr<ClientSocket> link)
{
    QVERIFY(window.open(std::move(link)));
}

RecordingSocket *TestLedPresses::openWindowWithRecorder()
{
    auto recorder = std::make_unique<RecordingSocket>();
    // Taken before the move, which empties recorder; ownership goes to the window's side, and the
    // tests keep this plain pointer only to steer and inspect the link.
    RecordingSocket *link = recorder.get();
    openWindow(std::move(recorder));
    return link;
}

void TestLedPresses::connectTo(quint16 port)
{
    clickConnection(window.get(), QStringLiteral("127.0.0.1"), port);
    // A busy machine may answer after the click's settle time.
    QTRY_COMPARE(status(), status::ok);
}

// Looks up by object name, such as "Command1", not by caption; the result is null if no such
// button exists.
QAbstractButton *TestLedPresses::button(const char *name) const
{
    return window->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

QString TestLedPresses::status() const
{
    return statusOf(window.get());
}

void TestLedPresses::press(const QString &caption) const
{
    pressLed(window.get(), valueOf(caption));
}

void TestLedPresses::sendsExactlyTheCommandOfEachPress_data()
{
    QTest::addColumn<QStringList>("presses");
    QTest::newRow("on") << QStringList{"LED ON"};
    QTest::newRow("off") << QStringList{"LED OFF"};
    QTest::newRow("on twice") << QStringList{"LED ON", "LED ON"};
    QTest::newRow("off twice") << QStringList{"LED OFF", "LED OFF"};
    QTest::newRow("alternating") << QStringList{"LED ON", "LED OFF", "LED ON", "LED OFF"};
}

void TestLedPresses::sendsExactlyTheCommandOfEachPress()
{
    QFETCH(QStringList, presses);
    FakeBoard board;
    openWindow();
    connectTo(board.port());

    for (const QString &caption : presses)
        press(caption);

    const QByteArray expected = commandsFor(presses);
    // Waits for the full length first, because a press can return before the board's reader has
    // seen its bytes.
    QVERIFY(board.waitForBytes(expected.size(), 5s));
    QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
    QCOMPARE(status(), status::ok);
}

void TestLedPresses::commandLeavesDuringThePause()
{
    FakeBoard board;
    openWindow();
    connectTo(board.port());

    const auto pressed = FakeBoard::Clock::now();
    press(QStringLiteral("LED ON"));
    // Read from the board's clock so that it can be compared with arrivalOf(1), the arrival of the
    // command's second and last byte.
    const auto returned = FakeBoard::Clock::now();

    QVERIFY2(returned - pressed >= 200ms, "each press pauses for 200 ms");
    QVERIFY(board.waitForBytes(2, 5s));
    // The board had the whole command while the window was still pausing.
    QVERIFY(board.arrivalOf(1) < returned);
}

void TestLedPresses::queuedPressesLeaveInClickOrderEachWithItsPause_data()
{
    QTest::addColumn<FakeBoard::Behaviour>("behaviour");
    QTest::newRow("a board that only reads") << FakeBoard::Behaviour::Records;
    // What the board sends is never read by the window, nor let in the way.
    QTest::newRow("a board that answers each command") << FakeBoard::Behaviour::AnswersEachCommand;
    QTest::newRow("a board that floods") << FakeBoard::Behaviour::Floods;
}

// Whether the event dispatcher runs the queued presses nested inside the
// first one's event processing or one after another, every command leaves
// in click order and every press takes its full pause.
void TestLedPresses::queuedPressesLeaveInClickOrderEachWithItsPause()
{
    QFETCH(FakeBoard::Behaviour, behaviour);
    FakeBoard board(behaviour);
    openWindow();
    connectTo(board.port());

    const QStringList presses = {"LED ON", "LED OFF", "LED OFF", "LED ON", "LED OFF"};
    // The clicks are only queued here; none is handled until processEvents below, so all five are
    // pending when the first press starts.
    for (const QString &caption : presses)
        queueClick(ledButton(window.get(), valueOf(caption)));
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    // Five presses of 200 ms each must take at least 1000 ms in this one call; pauses that
    // overlapped would come out shorter.
    QVERIFY(clock.elapsed() >= 200 * presses.size());

    const QByteArray expected = commandsFor(presses);
    QVERIFY(board.waitForBytes(expected.size(), 5s));
    QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
    QCOMPARE(status(), status::ok);
    QVERIFY(window->isConnected());
}

void TestLedPresses::notConnectedSendsNothingButRunsEventsAndPauses()
{
    RecordingSocket *link = openWindowWithRecorder();
    bool eventsRan = false;
    // A queued call runs only once events are processed, so the flag tells whether the press did
    // that.
    QMetaObject::invokeMethod(
        this, [&eventsRan] { eventsRan = true; }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    press(QStringLiteral("LED ON"));

    QVERIFY2(eventsRan, "pending events run inside the press");
    QVERIFY2(clock.elapsed() >= 200, "the press pauses even when nothing is sent");
    QVERIFY(link->requests.isEmpty());
    QCOMPARE(status(), status::failed);
}

void TestLedPresses::refusedSendShowsFailureAndSkipsEventProcessing()
{
    RecordingSocket *link = openWindowWithRecorder();
    connectTo(5000);
    // Set only after connecting; from here on each SendData is refused while the connection itself
    // stays up.
    link->failOn = QStringLiteral("SendData");

    bool eventsRan = false;
    // Queued after connectTo, whose waiting processes events and would set the flag too early.
    QMetaObject::invokeMethod(
        this, [&eventsRan] { eventsRan = true; }, Qt::QueuedConnection);
    press(QStringLiteral("LED OFF"));

    QCOMPARE(status(), status::sendFailed);
    QVERIFY2(!eventsRan, "a failed send lets no events run");
    QVERIFY(window->isConnected());

    press(QStringLiteral("LED ON"));
    // The refused requests are recorded too, so both presses show up: the first failure did not
    // stop the second press from trying.
    QCOMPARE(link->requests.filter(QStringLiteral("SendData")),
        QStringList({"SendData 10 00", "SendData 10 03"}));
    // Now the event loop runs and delivers the call, which proves it was pending all along and not
    // lost.
    QTRY_VERIFY(eventsRan);
}

void TestLedPresses::failureTextStaysAfterLaterSends()
{
    RecordingSocket *link = openWindowWithRecorder();
    connectTo(5000);
    link->failOn = QStringLiteral("SendData");
    press(QStringLiteral("LED ON"));
    link->failOn.clear();

    // This send is accepted, yet the failure text has to remain; so it must after the click on
    // "Connection" that follows.
    press(QStringLiteral("LED ON"));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);

    QCOMPARE(link->requests.filter(QStringLiteral("SendData")).size(), 2);
    // Still the one attempt made by connectTo: clicking "Connection" while connected starts no
    // other.
    QCOMPARE(link->requests.filter(QStringLiteral("Connect")).size(), 1);
    QCOMPARE(status(), status::sendFailed);
}

void TestLedPresses::endedConnectionSendsNothing()
{
    RecordingSocket *link = openWindowWithRecorder();
    connectTo(5000);
    link->loseConnection();
    // Forgets the requests made so far, so that the list shows only what the press adds.
    link->requests.clear();

    press(QStringLiteral("LED ON"));
    QVERIFY(link->requests.isEmpty());
    // With no connection the text is status::failed; status::sendFailed belongs to a send that the
    // link was asked for and refused.
    QCOMPARE(status(), status::failed);
}

void TestLedPresses::pressDuringAnUnansweredAttemptFailsUntilItIsAnswered()
{
    RecordingSocket *link = openWindowWithRecorder();
    link->attemptOutcome = LinkState::Connecting;
    // Clicked directly, since connectTo would wait for status::ok, which can't come while the
    // attempt is unanswered.
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(status(), status::connecting);

    press(QStringLiteral("LED ON"));
    QCOMPARE(status(), status::sendFailed);
    link->establish();
    // Unlike a later successful send, the answer to the attempt does replace the failure text.
    QCOMPARE(status(), status::ok);
    press(QStringLiteral("LED OFF"));
    QCOMPARE(status(), status::ok);
    QCOMPARE(link->requests.filter(QStringLiteral("SendData")),
        QStringList({"SendData 10 03", "SendData 10 00"}));
}

// A click queued before the close but handled after it, whatever button:
// after the close nothing reaches the link but its end.
void TestLedPresses::closingDuringEventProcessingSendsNothingMore_data()
{
    // Holds the button's object name; the row name gives its caption.
    QTest::addColumn<QString>("clickedAfterTheClose");
    QTest::newRow("LED ON") << "Command3";
    QTest::newRow("Connection") << "Command1";
}

void TestLedPresses::closingDuringEventProcessingSendsNothingMore()
{
    QFETCH(QString, clickedAfterTheClose);
    RecordingSocket *link = openWindowWithRecorder();
    connectTo(5000);
    link->requests.clear();

    // Both events wait until the press below processes events, after its own command has gone out:
    // first the close, then the click.
    QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection);
    queueClick(button(clickedAfterTheClose.toLatin1().constData()));
    press(QStringLiteral("LED OFF"));

    QVERIFY(!window->isVisible());
    // A click that still took effect would add "SendData 10 03" or a Connect request to this list.
    QCOMPARE(link->requests, QStringList({"SendData 10 00", "Close"}));
}

QTEST_MAIN(TestLedPresses)
#include "tst_ledpresses.moc"
