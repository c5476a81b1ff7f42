#include "FakeBoard.h"
#include "Form1.h"
#include "LoopbackOnlyNetwork.h"
#include "LossyLink.h"
#include "RetransmissionCap.h"
#include "Scenario.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

using Behaviour = FakeBoard::Behaviour;

namespace {

using status::connecting;
using status::failed;
using status::ok;
using status::sendFailed;

// After the fault, "Connection" reaches a sound board at once.
const Script recovery
    = {step::connect(), step::shows(ok), step::press("ON"), step::received("10 03")};

// What the window promises for a board that falls silent, with room for a
// busy machine: the Fail within 5 s of a press that goes unacknowledged
// (10 s where the kernel refuses the cap), and within 15 s of the board's
// last answer while nobody presses.
const auto pressIntoSilenceLimit = RetransmissionCap::pressIntoSilenceLimit();
constexpr auto idleSilenceLimit = 15s;

// A press every 2 s over a lossy link: the status holds, and once the
// loss ends every command arrives, once and in order.
Script pressesOverALossyLink()
{
    using namespace step;
    Script script = {step::connect(), shows(ok), loseRandomly(LossyLink::poorLinkPercent())};
    QByteArray expected;
    for (int second = 0; second < LossyLink::runLength().count(); second += 2) {
        const bool on = (second / 2) % 2 == 0;
        script << press(on ? "ON" : "OFF") << holds(ok, 2s);
        expected += on ? "10 03 " : "10 00 ";
    }
    script << endLoss() << received(expected.trimmed().constData()) << shows(ok);
    return script;
}

// Nobody presses while the link loses packets: only the link's own probes
// cross it, and the status holds.
Script idleOverALossyLink()
{
    using namespace step;
    return {step::connect(), shows(ok), loseRandomly(LossyLink::poorLinkPercent()),
        holds(ok, LossyLink::runLength()), endLoss(), press("ON"), received("10 03"), shows(ok)};
}

} // namespace

// Each fault of the link ends in a status that tells the truth and a window
// that connects again afterwards; a short silence is no fault.
class TestLinkFaults : public QObject {
    Q_OBJECT

public:
    explicit TestLinkFaults(QString noPrivateNetwork)
        : noPrivateNetwork_(std::move(noPrivateNetwork))
    {
    }

private slots:
    void init();
    void cleanup();
    void faultEndsTruthfullyAndTheWindowRecovers_data();
    void faultEndsTruthfullyAndTheWindowRecovers();
    void closingWithPressesQueuedSendsNothingAfterTheClose();
    void closingWhileTheBoardIsSilentEndsWithinASecond();

private:
    QString noPrivateNetwork_;
    WindowFixture window;
};

void TestLinkFaults::init()
{
    QVERIFY(window.open());
}

void TestLinkFaults::cleanup()
{
    window.reset();
}

void TestLinkFaults::faultEndsTruthfullyAndTheWindowRecovers_data()
{
    using namespace step;
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<Script>("script");
    // Whether a sound board is reached afterwards; silent boards come back
    // within their own scripts.
    QTest::addColumn<bool>("thenRecovers");

    QTest::newRow("port refused") << Behaviour::Refuses << Script{step::connect(), shows(failed)}
                                  << true;
    // The board's thread may close before the click's settle time is over:
    // then the click itself reports the failure.
    QTest::newRow("board accepts, then closes")
        << Behaviour::ClosesAtOnce << Script{step::connect(), becomes(failed)} << true;
    QTest::newRow("board resets") << Behaviour::Resets << Script{step::connect(), becomes(failed)}
                                  << true;
    QTest::newRow("board hangs up later")
        << Behaviour::Records << Script{step::connect(), shows(ok), hangUp(), becomes(failed)}
        << true;
    // "Connection" clicked after the link went down, before the window heard
    // of it: a new attempt all the same.
    QTest::newRow("Connection right after the board hung up")
        << Behaviour::Records
        << Script{step::connect(), shows(ok), hangUpUnheard(), step::connect(), shows(ok),
               press("ON"), received("10 03")}
        << false;
    // Commands keep coming while the board reads nothing: they wait in the
    // kernel's buffers and the window stays usable.
    Script neverReads = {step::connect(), shows(ok)};
    for (int i = 0; i < 5; ++i)
        neverReads << press("ON") << press("OFF");
    neverReads << shows(ok) << startReading()
               << received("10 03 10 00 10 03 10 00 10 03 10 00 10 03 10 00 10 03 10 00");
    QTest::newRow("board never reads") << Behaviour::NeverReads << neverReads << false;
    QTest::newRow("accept queue full")
        << Behaviour::NeverAnswers << Script{step::connect(), shows(connecting), becomes(failed)}
        << true;
    // The status right after the click is not checked: the lookup may or
    // may not have failed by then.
    QTest::newRow("host name unresolvable")
        << Behaviour::Records
        << Script{step::connect(QStringLiteral("board.invalid")), becomes(failed)} << true;

    // A board that falls silent: no answer and no reset, as when its power
    // or its cable is lost.
    QTest::newRow("silent after a press")
        << Behaviour::Records
        << Script{step::connect(), shows(ok), press("ON"), received("10 03"), silence(),
               press("OFF"), becomesWithin(failed, pressIntoSilenceLimit), speak(), step::connect(),
               shows(ok), press("ON"), received("10 03 10 03")}
        << false;
    QTest::newRow("silent while idle")
        << Behaviour::Records
        << Script{step::connect(), shows(ok), silence(), becomesWithin(failed, idleSilenceLimit),
               speak(), step::connect(), shows(ok), press("ON"), received("10 03")}
        << false;
    // The connection was made by a resent SYN, which makes the kernel start
    // it with a retransmission time-out near 3 s.
    QTest::newRow("silent after a press, made by a resent SYN")
        << Behaviour::Records
        << Script{loseSynAcks(LossyLink::synAcksUntilAResentSynWins), step::connect(), becomes(ok),
               silence(), press("ON"), becomesWithin(failed, pressIntoSilenceLimit), speak(),
               step::connect(), shows(ok), press("OFF"), received("10 00")}
        << false;
    QTest::newRow("a press every 2 s over a lossy link")
        << Behaviour::Records << pressesOverALossyLink() << false;
    QTest::newRow("idle over a lossy link") << Behaviour::Records << idleOverALossyLink() << false;
    QTest::newRow("idle probes carry no bytes")
        << Behaviour::Records
        << Script{step::connect(), shows(ok), wait(3s), press("ON"), wait(2s), press("OFF"),
               received("10 03 10 00"), shows(ok)}
        << false;
    // Past the link's 4.5 s limit, so that a false alarm would show.
    QTest::newRow("silent for 1 s around a press")
        << Behaviour::Records
        << Script{step::connect(), shows(ok), silence(), press("ON"), wait(1s), speak(),
               received("10 03"), holds(ok, 4s), received("10 03")}
        << false;
    QTest::newRow("silent for 1 s while idle")
        << Behaviour::Records
        << Script{step::connect(), shows(ok), wait(1500ms), silence(), wait(1s), speak(),
               holds(ok, 4s), press("ON"), received("10 03")}
        << false;
    QTest::newRow("attempt never answered")
        << Behaviour::Records
        << Script{silence(), step::connect(), shows(connecting), becomes(failed), speak(),
               step::connect(), shows(ok), press("ON"), received("10 03")}
        << false;
    // The attempt's second try leaves at 1 s, once the board answers again.
    QTest::newRow("attempt answered late")
        << Behaviour::Records
        << Script{silence(), step::connect(), shows(connecting), press("ON"), shows(sendFailed),
               wait(500ms), speak(), becomes(ok), press("OFF"), received("10 00"), shows(ok)}
        << false;
}

void TestLinkFaults::faultEndsTruthfullyAndTheWindowRecovers()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(Script, script);
    QFETCH(bool, thenRecovers);
    // Silence is made, and names are looked up, only where nothing but
    // loopback exists, so that nothing can leave this machine.
    if (!noPrivateNetwork_.isEmpty()
        && (needsPacketFilter(script)
            || QTest::currentDataTag() == QLatin1String("host name unresolvable")))
        QSKIP(qPrintable(noPrivateNetwork_));
    if (const QString why = BoardSilence::unavailableReason();
        needsPacketFilter(script) && !why.isEmpty())
        QSKIP(qPrintable(why));

    FakeBoard board(behaviour);
    playScenario(script, window.get(), board);
    if (QTest::currentTestFailed() || !thenRecovers)
        return;
    QVERIFY(!window->isConnected());
    FakeBoard soundBoard;
    playScenario(recovery, window.get(), soundBoard);
}

void TestLinkFaults::closingWithPressesQueuedSendsNothingAfterTheClose()
{
    FakeBoard board;
    clickConnection(window.get(), QStringLiteral("127.0.0.1"), board.port());
    // A busy machine may answer after the click's settle time.
    QTRY_COMPARE(statusOf(window.get()), ok);

    const auto post = [](auto *target, auto method) {
        QMetaObject::invokeMethod(target, method, Qt::QueuedConnection);
    };
    auto *ledOn = window->findChild<QAbstractButton *>(QStringLiteral("Command3"));
    auto *ledOff = window->findChild<QAbstractButton *>(QStringLiteral("Command2"));
    post(ledOn, &QAbstractButton::click);
    post(ledOff, &QAbstractButton::click);
    post(window.get(), &QWidget::close);
    post(ledOn, &QAbstractButton::click);
    post(ledOff, &QAbstractButton::click);
    QCoreApplication::processEvents();

    QVERIFY(!window->isVisible());
    QVERIFY(board.waitForBytes(4, 5s));
    window.reset(); // the link hands over all it was given before it goes
    QCOMPARE(board.received(), QByteArray("\x10\x03\x10\x00", 4));
}

// The close waits for the board to take the commands, but not for a board
// that takes nothing at all: what it has not acknowledged by then is lost.
void TestLinkFaults::closingWhileTheBoardIsSilentEndsWithinASecond()
{
    if (const QString why = BoardSilence::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeBoard board;
    playScenario({step::connect(), step::shows(ok), step::silence(), step::press("ON")},
        window.get(), board);
    window->close();
    QElapsedTimer gone;
    gone.start();
    window.reset();
    qInfo("the window let go of a silent board %lld ms after it was gone",
        static_cast<long long>(gone.elapsed()));
    QVERIFY(gone.elapsed() < 1000);
}

// The network namespace is made before Qt starts any thread.
int main(int argc, char *argv[])
{
    const QString noPrivateNetwork = enterLoopbackOnlyNetwork();
    QApplication app(argc, argv);
    TestLinkFaults test(noPrivateNetwork);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linkfaults.moc"
