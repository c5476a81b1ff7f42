/*
 * Turns a script into calls on the window and the board. playScenario sorts the steps by isAction:
 * actions restart the clock and go to act, the others go to check, which measures Becomes against
 * that clock. A new kind of action must be added to both isAction and act, as act and check pass
 * over kinds they do not handle. Failures travel through Qt Test's own state, because its macros
 * merely return from the function they stand in.
 */
#include "Scenario.h"

#include "FakeBoard.h"
#include "Form1.h"
#include "LedNames.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;

namespace step {
Step connect(const QString &host)
{
    return {Step::Kind::Connect, host};
}
Step press(const char *led)
{
    return {Step::Kind::Press, QString::fromLatin1(led)};
}
Step silence()
{
    return {Step::Kind::Silence};
}
Step speak()
{
    return {Step::Kind::Speak};
}
Step loseSynAcks(int count)
{
    // The number goes into the last field, past an empty text and a zero time: loseSynAcks(2)
    // gives count 2.
    return {Step::Kind::LoseSynAcks, {}, {}, count};
}
Step loseRandomly(int percent)
{
    return {Step::Kind::LoseRandomly, {}, {}, percent};
}
Step endLoss()
{
    return {Step::Kind::EndLoss};
}
Step hangUp()
{
    return {Step::Kind::HangUp};
}
Step hangUpUnheard()
{
    return {Step::Kind::HangUpUnheard};
}
Step startReading()
{
    return {Step::Kind::StartReading};
}
Step wait(std::chrono::milliseconds time)
{
    return {Step::Kind::Wait, {}, time};
}
Step shows(const QString &status)
{
    return {Step::Kind::Shows, status};
}
Step becomes(const QString &status)
{
    // Leaves the time at zero, which check takes as "no bound given" and replaces by 30 s.
    return {Step::Kind::Becomes, status};
}
Step becomesWithin(const QString &status, std::chrono::milliseconds limit)
{
    return {Step::Kind::Becomes, status, limit};
}
Step holds(const QString &status, std::chrono::milliseconds time)
{
    return {Step::Kind::Holds, status, time};
}
Step received(const char *hex)
{
    return {Step::Kind::Received, QString::fromLatin1(hex)};
}
} // namespace step

bool needsPacketFilter(const Script &script)
{
    // Speak and EndLoss alone give false: they end a silence or a loss but do not cause one.
    return std::any_of(script.begin(), script.end(), [](const Step &step) {
        switch (step.kind) {
        case Step::Kind::Silence:
        case Step::Kind::LoseSynAcks:
        case Step::Kind::LoseRandomly:
            return true;
        default:
            return false;
        }
    });
}

namespace {

// Holds the window's thread, running no events, until its link has seen the
// connection end, so that the window has not heard of it yet.
void waitUnheardForLinkDown(QWidget *window)
{
    const auto *form = qobject_cast<Form1 *>(window);
    QVERIFY(form);
    QElapsedTimer waited;
    waited.start();
    while (form->linkState() != LinkState::Down) {
        // Generous: a limit here only stops a test that has already failed.
        QVERIFY2(waited.elapsed() < 30000, "the link never saw the board hang up");
        // A plain sleep, as QTest::qWait would run events and could let the window hear of the
        // end.
        std::this_thread::sleep_for(1ms);
    }
    // Proves the point of the step: the link is down, yet the window still counts itself
    // connected.
    QVERIFY(form->isConnected());
}

// Each returns having failed the test, or not.
void act(const Step &step, QWidget *window, FakeBoard &board)
{
    switch (step.kind) {
    case Step::Kind::Connect:
        clickConnection(window, step.text, board.port());
        break;
    case Step::Kind::Press: {
        const auto value = ledValueOfWord(step.text.toStdString());
        // An unknown word fails the step here, before the empty value could be dereferenced.
        QVERIFY2(value, qPrintable(step.text));
        pressLed(window, *value);
        break;
    }
    case Step::Kind::Silence:
        QVERIFY(board.fallSilent());
        break;
    case Step::Kind::Speak:
        QVERIFY(board.speakAgain());
        break;
    case Step::Kind::LoseSynAcks:
        QVERIFY(board.link().loseSynAcks(step.count));
        break;
    case Step::Kind::LoseRandomly:
        QVERIFY(board.link().loseRandomly(step.count));
        break;
    case Step::Kind::EndLoss:
        QVERIFY(board.link().end());
        break;
    case Step::Kind::HangUp:
        board.hangUp();
        break;
    case Step::Kind::HangUpUnheard:
        board.hangUp();
        waitUnheardForLinkDown(window);
        break;
    case Step::Kind::StartReading:
        board.startReading();
        break;
    default:
        break;
    }
}

void check(const Step &step, QWidget *window, FakeBoard &board, const QElapsedTimer &sinceAction)
{
    switch (step.kind) {
    case Step::Kind::Wait:
        QTest::qWait(static_cast<int>(step.time.count()));
        break;
    case Step::Kind::Shows:
        QCOMPARE(statusOf(window), step.text);
        break;
    case Step::Kind::Becomes: {
        // Without a bound of its own, generous: a limit here only stops a
        // test that has already failed.
        const qint64 limit = step.time > 0ms ? step.time.count() : 30000;
        // The limit runs from the last action, not from this step: with a limit of 5000 ms and
        // 1200 ms already gone, 3800 ms remain. Two Becomes steps in a row thus share one clock,
        // and the second limit must include the time the first one took.
        QTRY_COMPARE_WITH_TIMEOUT(
            statusOf(window), step.text, static_cast<int>(limit - sinceAction.elapsed()));
        const qint64 took = sinceAction.elapsed();
        qInfo("\"%s\" %lld ms after the last action", qPrintable(step.text),
            static_cast<long long>(took));
        // The text may be right and still have come late, so the time is judged on its own.
        QVERIFY2(took <= limit,
            qPrintable(QStringLiteral("%1 ms, more than %2 ms").arg(took).arg(limit)));
        break;
    }
    case Step::Kind::Holds: {
        // A wait that only proves that nothing happens.
        QElapsedTimer held;
        held.start();
        // Ends early once the text differs, so that the comparison below fails without waiting out
        // the time.
        while (held.elapsed() < step.time.count() && statusOf(window) == step.text)
            QTest::qWait(50);
        QCOMPARE(statusOf(window), step.text);
        break;
    }
    case Step::Kind::Received: {
        const QByteArray expected = QByteArray::fromHex(step.text.toLatin1());
        // Waits for the full length first, so that bytes still on their way are not taken for
        // missing. The comparison covers the whole connection: after received("10 03"), a further
        // OFF press needs received("10 03 10 00").
        QVERIFY(board.waitForBytes(expected.size(), 10s));
        QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
        break;
    }
    default:
        break;
    }
}

bool isAction(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Connect:
    case Step::Kind::Press:
    case Step::Kind::Silence:
    case Step::Kind::Speak:
    case Step::Kind::LoseSynAcks:
    case Step::Kind::LoseRandomly:
    case Step::Kind::EndLoss:
    case Step::Kind::HangUp:
    case Step::Kind::HangUpUnheard:
    case Step::Kind::StartReading:
        return true;
    default:
        return false;
    }
}

} // namespace

void playScenario(const Script &script, QWidget *window, FakeBoard &board)
{
    // Started before the first step, so that a script that opens with a Becomes has a clock to
    // read.
    QElapsedTimer sinceAction;
    sinceAction.start();
    for (const Step &step : script) {
        if (isAction(step)) {
            // Restarted before the action, so that the time spent in act, such as the wait of
            // HangUpUnheard, counts towards the next limit.
            sinceAction.restart();
            act(step, window, board);
        } else {
            check(step, window, board, sinceAction);
        }
        // A failed check only leaves act or check; asking here is what stops the script.
        if (QTest::currentTestFailed())
            return;
    }
}
