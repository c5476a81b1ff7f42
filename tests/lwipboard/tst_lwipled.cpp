#include "BoardUnderTest.h"
#include "LoopbackOnlyNetwork.h"
#include "LossyLink.h"
#include "OwnResolver.h"
#include "PacketFilter.h"
#include "RetransmissionCap.h"
#include "StackRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace std::chrono_literals;

using Stack = BoardUnderTest::Stack;
using Behaviour = BoardUnderTest::Behaviour;

namespace {

struct Outcome {
    int exitStatus = -1;
    QString standardError;
};

// Runs the program with the arguments, and the input on its standard input
// when there is one; without the kernel's TCP_RTO_MAX_MS when rtoCap is false.
Outcome runProgram(const QString &command, const QStringList &arguments,
    const QByteArray &input = {}, bool rtoCap = true)
{
    QProcess program;
    if (!rtoCap) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_RTO_CAP_LIBRARY));
        // AddressSanitizer would insist on coming first.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + ":verify_asan_link_order=0");
        program.setProcessEnvironment(environment);
    }
    program.start(command, arguments);
    if (!program.waitForStarted(10000))
        qFatal("korvane-led did not start");
    if (!input.isNull()) {
        program.write(input);
        program.closeWriteChannel();
    }
    Outcome outcome;
    if (!program.waitForFinished(60000 + 3 * int(LossyLink::runLength().count()) * 1000)) {
        program.kill();
        program.waitForFinished();
        return outcome;
    }
    if (program.exitStatus() == QProcess::NormalExit)
        outcome.exitStatus = program.exitCode();
    outcome.standardError = QString::fromLocal8Bit(program.readAllStandardError());
    return outcome;
}

// korvane-led's arguments for the board, then those given.
QStringList toBoard(const BoardUnderTest &board, const QStringList &arguments)
{
    return QStringList{QStringLiteral("--host"), board.host(), QStringLiteral("--port"),
               QString::number(board.port())}
    + arguments;
}

// Runs korvane-led against the board with the arguments, and the input on
// its standard input when there is one.
Outcome runLed(
    const BoardUnderTest &board, const QStringList &arguments, const QByteArray &input = {})
{
    return runProgram(QStringLiteral(LED_PROGRAM), toBoard(board, arguments), input);
}

// Runs of a single command, one a second, until one succeeds or the time
// is up; how long after the start the successful one began.
std::optional<std::chrono::milliseconds> firstSuccessfulRun(
    const BoardUnderTest &board, std::chrono::milliseconds within)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < within.count()) {
        const qint64 startedAt = clock.elapsed();
        if (runLed(board, {"on"}).exitStatus == 0)
            return std::chrono::milliseconds(startedAt);
        QTest::qWait(1000);
    }
    return std::nullopt;
}

// A board started for the row whose link loses every FIN our side sends
// it, until the link's end() or the object goes; no board where the row
// was skipped or failed.
struct BoardLosingOurFins {
    std::unique_ptr<BoardUnderTest> board;
    std::unique_ptr<LossyLink> link;
};

BoardLosingOurFins startBoardLosingOurFins()
{
    if (const QString why = LossyLink::unavailableReason(); !why.isEmpty()) {
        QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
        return {};
    }
    BoardLosingOurFins started{startBoard(), nullptr};
    if (!started.board)
        return {};
    started.link = std::make_unique<LossyLink>(started.board->port(), started.board->cable());
    if (!QTest::qVerify(
            started.link->loseFinsToTheBoard(), "loseFinsToTheBoard()", "", __FILE__, __LINE__))
        return {};
    return started;
}

QStringList onOff(int pairs)
{
    QStringList commands;
    for (int i = 0; i < pairs; ++i)
        commands << QStringLiteral("on") << QStringLiteral("off");
    return commands;
}

} // namespace

// korvane-led against a board on the embedded TCP stack of real boards
// (lwIP, which delays its ACKs and serves one client at a time) and the
// fake board on Linux: the pause kept at the board, counts that hold at a
// board's close or fault, and a board that stops reading let go.
class TestLwipLed : public QObject {
    Q_OBJECT

private slots:
    void eachCommandIsASegmentKeepingItsPause_data() { addStackRows(); }
    void eachCommandIsASegmentKeepingItsPause();
    void countHoldsWhenTheBoardCloses_data() { addStackRows(); }
    void countHoldsWhenTheBoardCloses();
    void frozenBoardEndsTheRunWithTheCount_data() { addStackRows(); }
    void frozenBoardEndsTheRunWithTheCount();
    void rebootedBoardResetsTheOldConnection_data() { addStackRows(); }
    void rebootedBoardResetsTheOldConnection();
    void boardThatStopsReadingIsLetGo_data() { addStackRows(); }
    void boardThatStopsReadingIsLetGo();
    void silentFirstAddressCostsAMoment_data();
    void silentFirstAddressCostsAMoment();
    void boardIsFreeAfterACloseWhoseEndWasLost_data() { addStackRows(); }
    void boardIsFreeAfterACloseWhoseEndWasLost();
    void runRightAfterOneWhoseEndWasLostSucceeds_data() { addStackRows(); }
    void runRightAfterOneWhoseEndWasLostSucceeds();
    void commandsOverALossyLinkAreNoLostBoard_data() { addStackRows(); }
    void commandsOverALossyLinkAreNoLostBoard();
};

void TestLwipLed::eachCommandIsASegmentKeepingItsPause()
{
    const std::unique_ptr<BoardUnderTest> board = startBoard();
    if (!board)
        return;
    // Enough that Nagle's algorithm, against lwIP's delayed ACK, shows.
    const int commands = 40;
    const Outcome outcome = runLed(*board, onOff(commands / 2));
    QCOMPARE(outcome.exitStatus, 0);
    QVERIFY(board->waitForBytes(2 * commands, 5s));

    const QList<double> gaps = gapsMs(board->commandArrivals());
    qInfo("%d commands in %d segments; gaps at the board: %s", commands, board->dataSegments(),
        qPrintable(describeGaps(gaps)));
    QCOMPARE(board->dataSegments(), commands);
    // Generous: a command held back for the one before shows as a gap near 0.
    QVERIFY2(median(gaps) > 100, qPrintable(describeGaps(gaps)));
}

// The board closes after two of five commands, with the last ACK in its
// FIN; what came after it is reset.
void TestLwipLed::countHoldsWhenTheBoardCloses()
{
    const std::unique_ptr<BoardUnderTest> board = startBoard(Behaviour::ClosesAfter, 2);
    if (!board)
        return;
    const Outcome outcome = runLed(*board, {"on", "off", "on", "off", "on"});
    QCOMPARE(outcome.exitStatus, 6);
    QVERIFY2(outcome.standardError.contains(QLatin1String(": 2 of 5 acknowledged")),
        qPrintable(outcome.standardError));
    // The board reports what it took a little after it took it.
    QVERIFY(board->waitForBytes(4, 5s));
    QCOMPARE(board->received().left(4), QByteArray::fromHex("10031000"));
}

// Power lost as the first command was taken: the second is never
// acknowledged.
void TestLwipLed::frozenBoardEndsTheRunWithTheCount()
{
    const std::unique_ptr<BoardUnderTest> board = startBoard(Behaviour::FreezesAfter, 1);
    if (!board)
        return;
    const Outcome outcome = runLed(*board, {"on", "off"});
    QCOMPARE(outcome.exitStatus, 6);
    QVERIFY2(outcome.standardError.contains(QLatin1String(": 1 of 2 acknowledged")),
        qPrintable(outcome.standardError));
}

// The board restarts after the first command; the second meets a stack
// that knows no connection and resets it. The board takes the next run.
void TestLwipLed::rebootedBoardResetsTheOldConnection()
{
    const std::unique_ptr<BoardUnderTest> board = startBoard(Behaviour::RebootsAfter, 1);
    if (!board)
        return;
    const Outcome outcome = runLed(*board, {"--pause", "500", "on", "off"});
    QCOMPARE(outcome.exitStatus, 6);
    QVERIFY2(outcome.standardError.contains(QLatin1String(": 1 of 2 acknowledged")),
        qPrintable(outcome.standardError));
    QVERIFY(board->waitForFault(5s));
    QCOMPARE(runLed(*board, {"on"}).exitStatus, 0);
}

// The firmware reads nothing: the board's window closes while its stack
// still answers every probe. korvane-led gives up with status 6, and the
// board, which serves one client at a time, takes the next run.
void TestLwipLed::boardThatStopsReadingIsLetGo()
{
    const std::unique_ptr<BoardUnderTest> board = startBoard(Behaviour::NeverReads);
    if (!board)
        return;
    // More than lwIP's window of 64 KiB.
    const int commands = 40000;
    QElapsedTimer clock;
    clock.start();
    const Outcome stuck
        = runLed(*board, {"--pause", "0", "-"}, QByteArray("on\n").repeated(commands));
    qInfo("after %lld ms, with %lld bytes taken by the board: %s",
        static_cast<long long>(clock.elapsed()), static_cast<long long>(board->received().size()),
        qPrintable(stuck.standardError.trimmed()));
    QCOMPARE(stuck.exitStatus, 6);
    // Of the commands taken from the input by then: all of them, unless a
    // busy machine had the program read more slowly than the 4.5 s ran.
    const QRegularExpressionMatch count
        = QRegularExpression(QStringLiteral(": (\\d+) of (\\d+) acknowledged"))
              .match(stuck.standardError);
    QVERIFY2(count.hasMatch(), qPrintable(stuck.standardError));
    const int acknowledged = count.captured(1).toInt();
    const int sent = count.captured(2).toInt();
    QVERIFY2(acknowledged < sent && sent <= commands, qPrintable(stuck.standardError));
    const qsizetype taken = board->received().size();

    const Outcome next = runLed(*board, {"on"});
    QVERIFY2(next.exitStatus == 0, qPrintable(next.standardError));
    QCOMPARE(board->turnedAway(), 0);
    // Its stack tells what it delivered, read or not.
    if (board->stack() == Stack::Lwip)
        QVERIFY(board->waitForBytes(taken + 2, 5s));
}

void TestLwipLed::silentFirstAddressCostsAMoment_data()
{
    QTest::addColumn<Stack>("stack");
    QTest::addColumn<bool>("rtoCap"); // the kernel takes TCP_RTO_MAX_MS
    for (const Stack stack : {Stack::Lwip, Stack::Linux})
        for (const bool rtoCap : {true, false})
            QTest::addRow("%s%s", stack == Stack::Lwip ? "lwIP" : "Linux",
                rtoCap ? "" : ", no TCP_RTO_MAX_MS")
                << stack << rtoCap;
}

// A name whose first address never answers (on the board's cable nobody
// has it; on loopback a packet filter drops it) and whose second is the
// board: the board is reached within a deadline of 1.5 s, on one
// connection, and it is free for the next run.
void TestLwipLed::silentFirstAddressCostsAMoment()
{
    QFETCH(Stack, stack);
    QFETCH(bool, rtoCap);
    if (const QString why = OwnResolver::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (stack == Stack::Linux)
        if (const QString why = PacketFilter::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
    const std::unique_ptr<BoardUnderTest> board = startBoard();
    if (!board)
        return;
    // Each comes first in the resolver's order, as the system sorts them.
    const QString silent
        = stack == Stack::Lwip ? QStringLiteral("10.77.0.3") : QStringLiteral("::1");
    const QString table = QStringLiteral("korvane_silent_address");
    if (stack == Stack::Linux)
        QVERIFY(PacketFilter::replaceInputRules(
            table, QStringLiteral("ip6 daddr %1 drop").arg(silent)));
    const auto filterGone = qScopeGuard([&] {
        if (stack == Stack::Linux)
            PacketFilter::deleteTables({table});
    });
    const OwnResolver resolver("nameserver 127.0.0.1\n",
        QStringLiteral("%1 board.test\n%2 board.test\n").arg(silent, board->host()).toLatin1());
    const QStringList toName{QStringLiteral("--host"), QStringLiteral("board.test"),
        QStringLiteral("--port"), QString::number(board->port()), QStringLiteral("--timeout"),
        QStringLiteral("1.5")};
    for (const char *command : {"on", "off"}) {
        const Outcome outcome = runProgram(OwnResolver::command(),
            resolver.arguments(QStringLiteral(LED_PROGRAM), toName + QStringList{command}), {},
            rtoCap);
        QVERIFY2(outcome.exitStatus == 0, qPrintable(outcome.standardError));
    }
    QVERIFY(board->waitForBytes(4, 5s));
    QCOMPARE(board->received().left(4), QByteArray::fromHex("10031000"));
    QCOMPARE(board->turnedAway(), 0);
}

// A clean close whose FIN the board never got, for 4 s: our side keeps
// offering it at the kernel's own pace, so that the board, which serves
// one client at a time, is free again soon after the loss ends.
void TestLwipLed::boardIsFreeAfterACloseWhoseEndWasLost()
{
    QElapsedTimer lossTime;
    lossTime.start();
    const BoardLosingOurFins started = startBoardLosingOurFins();
    if (!started.board)
        return;
    const BoardUnderTest &board = *started.board;
    QCOMPARE(runLed(board, {"on"}).exitStatus, 0);
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 4000 - lossTime.elapsed())));
    QVERIFY(started.link->end());
    const auto success = firstSuccessfulRun(board, 10s);
    QVERIFY2(success, "no run succeeded within 10 s of the loss's end");
    qInfo("a run %lld ms after the loss's end succeeded, %s",
        static_cast<long long>(success->count()), qPrintable(RetransmissionCap::modeText()));
}

// The first run's FIN is lost once: that run ends only once the board has
// its end, which the kernel sends again, so that a run right after finds
// the board, which serves one client at a time, free.
void TestLwipLed::runRightAfterOneWhoseEndWasLostSucceeds()
{
    const BoardLosingOurFins started = startBoardLosingOurFins();
    if (!started.board)
        return;
    const BoardUnderTest &board = *started.board;
    QProcess first;
    first.start(QStringLiteral(LED_PROGRAM), toBoard(board, {"on"}));
    QVERIFY(first.waitForStarted(10000));
    // The FIN leaves right after the command.
    QVERIFY(board.waitForBytes(2, 10s));
    QVERIFY(started.link->end());
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);

    const Outcome second = runLed(board, {"off"});
    QVERIFY2(second.exitStatus == 0, qPrintable(second.standardError));
    QVERIFY(board.waitForBytes(4, 5s));
    QCOMPARE(board.received().left(4), QByteArray::fromHex("10031000"));
    QCOMPARE(board.turnedAway(), 0);
}

// A command every 2 s while the link loses packets at random: no false
// alarm, every command arrives once and in order. Long with
// KORVANE_LOSSY_SECONDS.
void TestLwipLed::commandsOverALossyLinkAreNoLostBoard()
{
    if (const QString why = LossyLink::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const std::unique_ptr<BoardUnderTest> started = startBoard();
    if (!started)
        return;
    const BoardUnderTest &board = *started;
    // The row is about what follows the handshake, which may need more
    // than the default 3 s here: its first SYN-ACK is lost on purpose,
    // and the random loss may take the next SYN or SYN-ACK too, so the
    // handshake gets the kernel's own tries.
    QStringList arguments{"--pause", "2000", "--timeout", "3600"};
    QByteArray expected;
    for (int second = 0; second < LossyLink::runLength().count(); second += 2) {
        const bool on = (second / 2) % 2 == 0;
        arguments << (on ? "on" : "off");
        expected += QByteArray::fromHex(on ? "1003" : "1000");
    }
    LossyLink link(board.port(), board.cable());
    // The board's first answer lost, as now and then on such a link: a
    // fresh attempt makes the connection, with the link's own time-out.
    // Made by a SYN that the kernel sent again, it would start with a
    // time-out near 3 s, which leaves a command only three tries
    // within the ceiling: that start is measured in bench/, not here.
    QVERIFY(link.loseSynAcks(1));
    QVERIFY(link.loseRandomly(LossyLink::poorLinkPercent()));
    const Outcome outcome = runLed(board, arguments);
    QVERIFY(link.end());
    QVERIFY2(outcome.exitStatus == 0, qPrintable(outcome.standardError));
    QVERIFY(board.waitForBytes(expected.size(), 10s));
    QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
}

// The network namespace is made before Qt starts any thread.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    QCoreApplication app(argc, argv);
    TestLwipLed test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lwipled.moc"
