#include "FakeBoard.h"
#include "LoopbackOnlyNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

using Behaviour = FakeBoard::Behaviour;
Q_DECLARE_METATYPE(FakeBoard::Behaviour)

namespace {

// What one run of korvane-led did.
struct Outcome {
    int exitStatus = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    std::chrono::milliseconds took{};
    std::chrono::steady_clock::time_point endedAt;
};

// Something the test does to the board while the program runs, with the
// program's standard input at hand.
using DuringRun = std::function<void(QProcess &program, FakeBoard &board)>;

// A run that lasts longer than the limit is stopped and has no exit status.
Outcome runLed(const QStringList &arguments, FakeBoard *board = nullptr,
    const QByteArray &input = {}, const DuringRun &during = {},
    std::chrono::milliseconds limit = 30s)
{
    QProcess program;
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(LED_PROGRAM), arguments);
    if (!program.waitForStarted(10000))
        qFatal("korvane-led did not start");
    if (!input.isNull()) {
        program.write(input);
        program.waitForBytesWritten(10000);
        if (!during)
            program.closeWriteChannel();
    }
    if (during)
        during(program, *board);
    Outcome outcome;
    if (!program.waitForFinished(static_cast<int>(limit.count()))) {
        program.kill();
        program.waitForFinished();
        return outcome;
    }
    outcome.took = std::chrono::milliseconds(clock.elapsed());
    outcome.endedAt = std::chrono::steady_clock::now();
    outcome.exitStatus = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    outcome.standardOutput = program.readAllStandardOutput();
    outcome.standardError = program.readAllStandardError();
    return outcome;
}

QStringList toBoard(const FakeBoard &board, QStringList more)
{
    return QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--port"), QString::number(board.port())}
    + more;
}

void waitForConnection(const FakeBoard &board)
{
    QTRY_VERIFY_WITH_TIMEOUT(board.connectionCount() == 1, 10000);
}

// What the program promises for a board that falls silent, with room for
// a busy machine: status 6 within 5 s of a command that goes
// unacknowledged, and within 15 s of the board's last answer while no
// command is due.
constexpr auto commandIntoSilenceLimit = 8s;
constexpr auto idleSilenceLimit = 15s;
// After a handshake that needed a second SYN-ACK the kernel starts with a
// retransmission time-out of 3 s, which makes the program take about 9 s.
constexpr auto commandAfterLostSynAckLimit = 12s;

// How long the rows with a lossy link run: briefly by default, for as long
// as asked with KORVANE_LOSSY_SECONDS (README: the test command).
std::chrono::seconds lossyRunLength()
{
    bool isNumber = false;
    const int seconds = qEnvironmentVariableIntValue("KORVANE_LOSSY_SECONDS", &isNumber);
    return std::chrono::seconds(isNumber && seconds > 0 ? seconds : 6);
}

// Each packet lost with this chance, both ways: a poor link that still
// works, which must never be taken for a board that is gone.
constexpr int lossPercent = 10;

QString millisecondsText(std::chrono::steady_clock::duration time)
{
    return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
}

} // namespace

// korvane-led as a script meets it: the exit status, what the board got,
// and one line on standard error that names the cause.
class TestLedCommand : public QObject {
    Q_OBJECT

private slots:
    void exitStatusTellsWhatTheBoardGot_data();
    void exitStatusTellsWhatTheBoardGot();
    void commandsKeepTheirPauseOverOneConnection();
    void noAnswerTakesTheWholeTimeout();
    void unresolvableNameIsItsOwnStatus();
    void standardInputDrivesTheBoardUntilItGoesAway();
    void boardFallingSilentEndsTheRunInTime_data();
    void boardFallingSilentEndsTheRunInTime();
    void lossyLinkIsNoLostBoard();
    void mistakesAreUsageErrors_data();
    void mistakesAreUsageErrors();
    void helpNamesTheDefaults();
};

void TestLedCommand::exitStatusTellsWhatTheBoardGot_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // null: none
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("cause"); // a part of standard error; empty: nothing there

    const QStringList onOffOn{"--pause", "100", "on", "off", "on"};
    QTest::newRow("listening") << Behaviour::Records << onOffOn << QByteArray() << 0
                               << QByteArray::fromHex("100310001003") << QString();
    QTest::newRow("refused") << Behaviour::Refuses << onOffOn << QByteArray() << 3 << QByteArray()
                             << "the board refused the connection";
    QTest::newRow("hangs up after the first command")
        << Behaviour::HangsUpAfterOneCommand << onOffOn << QByteArray() << 6
        << QByteArray::fromHex("1003") << "1 of 3 acknowledged";
    QTest::newRow("resets after the first command")
        << Behaviour::ResetsAfterOneCommand << onOffOn << QByteArray() << 6
        << QByteArray::fromHex("1003") << "1 of 3 acknowledged";
    QTest::newRow("commands from standard input")
        << Behaviour::Records << QStringList{"--pause", "0", "-"}
        << QByteArray("on\n\n  # the lamp goes out\nOFF\non") << 0
        << QByteArray::fromHex("100310001003") << QString();
    QTest::newRow("no commands on standard input")
        << Behaviour::Records << QStringList{"-"} << QByteArray("") << 0 << QByteArray()
        << QString();
    QTest::newRow("a wrong line ends standard input")
        << Behaviour::Records << QStringList{"--pause", "0", "-"} << QByteArray("on\nblink\noff\n")
        << 2 << QByteArray::fromHex("1003") << "line 2 of standard input: unknown command 'blink'";
    QTest::newRow("a board that answers") << Behaviour::Records << QStringList{"on"} << QByteArray()
                                          << 0 << QByteArray::fromHex("1003") << QString();
}

void TestLedCommand::exitStatusTellsWhatTheBoardGot()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, received);
    QFETCH(QString, cause);

    FakeBoard board(behaviour);
    const Outcome outcome = runLed(toBoard(board, arguments), &board, input);
    QCOMPARE(outcome.exitStatus, exitStatus);
    if (!received.isEmpty())
        QVERIFY(board.waitForBytes(received.size(), 5s));
    QCOMPARE(board.received(), received);
    QVERIFY2(outcome.standardOutput.isEmpty(), outcome.standardOutput);
    if (cause.isEmpty()) {
        QVERIFY2(outcome.standardError.isEmpty(), outcome.standardError);
        return;
    }
    const QString line = QString::fromLocal8Bit(outcome.standardError);
    QVERIFY2(line.startsWith(QStringLiteral("korvane-led: 127.0.0.1 port %1: ").arg(board.port())),
        qPrintable(line));
    QVERIFY2(line.contains(cause), qPrintable(line));
    QCOMPARE(line.count(u'\n'), 1);
}

void TestLedCommand::commandsKeepTheirPauseOverOneConnection()
{
    FakeBoard board;
    const Outcome outcome
        = runLed(toBoard(board, {"--verbose", "--pause", "150", "on", "off", "on"}));
    QCOMPARE(outcome.exitStatus, 0);
    // Exit 0 means the board's kernel took the bytes; its reader may be later.
    const QByteArray expected = QByteArray::fromHex("100310001003");
    QVERIFY(board.waitForBytes(expected.size(), 5s));
    QCOMPARE(board.received(), expected);
    QCOMPARE(board.connectionCount(), 1);
    QVERIFY(board.waitForEnd(5s)); // a clean close, which the board sees as an end
    // Two pauses lie between the three commands; the board's own clock
    // would see a late first read as a shorter pause.
    QVERIFY(outcome.took >= 300ms);
    const QList<QByteArray> lines = outcome.standardOutput.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    for (const auto &[line, name] :
        {std::pair{lines[0], "on "}, {lines[1], "off "}, {lines[2], "on "}})
        QVERIFY2(line.startsWith(name) && line.endsWith(" ms"), line);
}

void TestLedCommand::noAnswerTakesTheWholeTimeout()
{
    FakeBoard board(Behaviour::NeverAnswers);
    const Outcome outcome = runLed(toBoard(board, {"on"}));
    QCOMPARE(outcome.exitStatus, 4);
    QVERIFY2(outcome.took >= 3s, qPrintable(QString::number(outcome.took.count())));
    QVERIFY2(outcome.standardError.contains("no answer within 3 s"), outcome.standardError);

    FakeBoard shorter(Behaviour::NeverAnswers);
    const Outcome quick = runLed(toBoard(shorter, {"--timeout", "0.5", "on"}));
    QCOMPARE(quick.exitStatus, 4);
    QVERIFY2(quick.standardError.contains("no answer within 0.5 s"), quick.standardError);
}

void TestLedCommand::unresolvableNameIsItsOwnStatus()
{
    if (const QString why = whyNoLoopbackOnlyNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const Outcome outcome = runLed({"--host", "board.invalid", "--port", "5000", "on"});
    QCOMPARE(outcome.exitStatus, 5);
    QVERIFY2(outcome.standardError.startsWith(
                 "korvane-led: board.invalid port 5000: the host name could not be resolved"),
        outcome.standardError);
}

// The connection stays open while input may come; once the board goes, the
// program ends at once, without waiting for the end of input.
void TestLedCommand::standardInputDrivesTheBoardUntilItGoesAway()
{
    FakeBoard board;
    const Outcome outcome
        = runLed(toBoard(board, {"-"}), &board, "on\n", [](QProcess &program, FakeBoard &board) {
              QVERIFY(board.waitForBytes(2, 10s));
              program.write("off\n");
              program.waitForBytesWritten(10000);
              QVERIFY(board.waitForBytes(4, 10s));
              board.hangUp();
          });
    QCOMPARE(outcome.exitStatus, 6);
    QCOMPARE(board.received(), QByteArray::fromHex("10031000"));
    QVERIFY2(outcome.standardError.contains("2 of 2 acknowledged"), outcome.standardError);
}

void TestLedCommand::boardFallingSilentEndsTheRunInTime_data()
{
    QTest::addColumn<int>("synAcksLost");
    QTest::addColumn<bool>("commandIntoSilence"); // or silent while no command is due

    QTest::newRow("a command into a silent board") << 0 << true;
    // The kernel then starts the connection with a retransmission time-out of 3 s.
    QTest::newRow("a command into a silent board, the handshake's SYN-ACK lost") << 1 << true;
    QTest::newRow("silent while no command is due") << 0 << false;
}

// The board goes while standard input is open: the program ends with status
// 6, in time, without waiting for the end of input.
void TestLedCommand::boardFallingSilentEndsTheRunInTime()
{
    QFETCH(int, synAcksLost);
    QFETCH(bool, commandIntoSilence);
    if (const QString why = LossyLink::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));

    FakeBoard board;
    if (synAcksLost > 0)
        QVERIFY(board.link().loseSynAcks(synAcksLost));
    std::chrono::steady_clock::time_point silentSince;
    const QByteArray input = commandIntoSilence ? QByteArray("") : QByteArray("on\n");
    const Outcome outcome
        = runLed(toBoard(board, {"-"}), &board, input, [&](QProcess &program, FakeBoard &board) {
              waitForConnection(board);
              if (!commandIntoSilence)
                  QVERIFY(board.waitForBytes(2, 10s));
              QVERIFY(board.fallSilent());
              silentSince = std::chrono::steady_clock::now();
              if (commandIntoSilence) {
                  program.write("on\n");
                  program.waitForBytesWritten(10000);
              }
          });
    QCOMPARE(outcome.exitStatus, 6);
    const auto took = outcome.endedAt - silentSince;
    qInfo("status 6 %s ms after the silence began", qPrintable(millisecondsText(took)));
    const auto limit = !commandIntoSilence ? idleSilenceLimit
        : synAcksLost > 0                  ? commandAfterLostSynAckLimit
                                           : commandIntoSilenceLimit;
    QVERIFY2(took <= limit, qPrintable(millisecondsText(took)));
    if (commandIntoSilence)
        QVERIFY2(outcome.standardError.contains("0 of 1 acknowledged"), outcome.standardError);
}

// A command every 2 s over a link that loses packets at random, once it is
// up: every command is acknowledged and arrives once, in order.
void TestLedCommand::lossyLinkIsNoLostBoard()
{
    if (const QString why = LossyLink::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QStringList arguments{"--pause", "2000"};
    QByteArray expected;
    for (int second = 0; second < lossyRunLength().count(); second += 2) {
        const bool on = (second / 2) % 2 == 0;
        arguments << (on ? "on" : "off");
        expected += QByteArray::fromHex(on ? "1003" : "1000");
    }
    FakeBoard board;
    const Outcome outcome = runLed(
        toBoard(board, arguments), &board, {},
        [](QProcess &, FakeBoard &board) {
            waitForConnection(board);
            QVERIFY(board.link().loseRandomly(lossPercent));
        },
        lossyRunLength() + 30s);
    QVERIFY(board.link().end());
    QVERIFY2(outcome.exitStatus == 0, outcome.standardError);
    QVERIFY(board.waitForBytes(expected.size(), 10s));
    QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
}

void TestLedCommand::mistakesAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("cause");

    QTest::newRow("unknown option") << QStringList{"--colour", "on"} << "Unknown option 'colour'";
    QTest::newRow("unknown command") << QStringList{"blink"} << "unknown command 'blink'";
    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("- beside a command") << QStringList{"-", "on"} << "unknown command '-'";
    QTest::newRow("port 0") << QStringList{"--port", "0", "on"} << "not a port from 1 to 65535: 0";
    QTest::newRow("port 65536") << QStringList{"--port", "65536", "on"} << "65535: 65536";
    QTest::newRow("port of letters") << QStringList{"--port", "abc", "on"} << "65535: abc";
    QTest::newRow("negative pause") << QStringList{"--pause", "-1", "on"} << "not a pause";
    QTest::newRow("pause of letters") << QStringList{"--pause", "x", "on"} << "not a pause";
    QTest::newRow("time-out 0") << QStringList{"--timeout", "0", "on"} << "not a time-out";
    QTest::newRow("time-out of letters")
        << QStringList{"--timeout", "soon", "on"} << "not a time-out";
    QTest::newRow("empty host") << QStringList{"--host", "", "on"} << "the host is empty";
}

// Every row names the board on loopback first, so that a row that parsed
// by mistake could reach nothing else.
void TestLedCommand::mistakesAreUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, cause);

    FakeBoard board(Behaviour::Refuses);
    const Outcome outcome = runLed(toBoard(board, arguments));
    QCOMPARE(outcome.exitStatus, 2);
    QVERIFY(outcome.standardOutput.isEmpty());
    QVERIFY2(outcome.standardError.contains(cause.toLocal8Bit()), outcome.standardError);
}

void TestLedCommand::helpNamesTheDefaults()
{
    const Outcome help = runLed({QStringLiteral("--help")});
    QCOMPARE(help.exitStatus, 0);
    QVERIFY(help.standardOutput.contains("(default 192.168.0.3)"));
    QVERIFY(help.standardOutput.contains("(default 5000)"));
    QVERIFY(help.standardOutput.contains("(default 200)"));
    QVERIFY(help.standardOutput.contains("(default 3)"));

    const Outcome version = runLed({QStringLiteral("--version")});
    QCOMPARE(version.exitStatus, 0);
    QCOMPARE(version.standardOutput, QByteArray("korvane-led " KORVANE_VERSION "\n"));
}

// Names are looked up, and silence is made, only where nothing but
// loopback exists; the network namespace is made before any thread starts.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    QCoreApplication app(argc, argv);
    TestLedCommand test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ledcommand.moc"
