#include "FakeBoard.h"
#include "LoopbackOnlyNetwork.h"
#include "LossyLink.h"
#include "OwnResolver.h"
#include "PacketFilter.h"
#include "RetransmissionCap.h"
#include "SilentNameServer.h"
#include "TalkingBoard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

using Behaviour = FakeBoard::Behaviour;

namespace {

// What one run of korvane-led did.
struct Outcome {
    int exitStatus = -1; // -1: ended by a signal, or did not end
    int signal = 0; // the signal that ended it
    QByteArray standardOutput;
    QByteArray standardError;
    std::chrono::milliseconds took{};
    std::chrono::steady_clock::time_point endedAt;
};

// Something the test does to the board while the program runs, with the
// program's standard input at hand.
using DuringRun = std::function<void(QProcess &program, FakeBoard &board)>;

// A shell script that starts the program as "$0" "$@", or none.
QString shellScript;
// Whether the program's standard input stays open after the input.
bool keepInputOpen = false;
// Whether the program runs as on Debian 12's kernel, which refuses
// TCP_RTO_MAX_MS.
bool withoutRtoCap = false;
// What the last run wrote, told when a row fails.
Outcome lastOutcome;

// The program under test: the one built beside this test, or the one that
// KORVANE_LED_PROGRAM names; tests/wine/with_wine.sh names korvane-led.exe
// there, started with Wine's loader, which KORVANE_WINE names.
QString ledProgram()
{
    return qEnvironmentVariable("KORVANE_LED_PROGRAM", QStringLiteral(LED_PROGRAM));
}

bool underWine()
{
    return qEnvironmentVariableIsSet("KORVANE_WINE");
}

// How a Linux parent sees a Windows console program that Ctrl+C ended: the
// low byte of its exit code, STATUS_CONTROL_C_EXIT (0xC000013A).
constexpr int windowsControlCStatus = 0x3a;

// The rows that Windows or Wine cannot play, each with the reason.
QString whyNotUnderWine(const QString &function, const QString &row)
{
    const QString silence = QStringLiteral(
        "Wine tells nothing of acknowledgement (no SIO_TCP_INFO) and bounds no retransmission "
        "(no TCP_MAXRT): a board that falls silent after a command is noticed only when the "
        "system gives up");
    const QString descriptors = QStringLiteral(
        "Wine cannot start a program with descriptor 0, 1 or 2 closed: its own files take their "
        "numbers, and it hangs or reads them (on Windows the handle is missing)");
    const QString noSignal = QStringLiteral(
        "Windows has no SIGTERM or SIGHUP: Wine's loader takes them and ends at once, with no "
        "event for the program");
    const QString reset = QStringLiteral(
        "Wine 8 reports a board's reset as its orderly end (recv() gives 0, SO_ERROR 0; only a "
        "later send fails), so the status is 6 but the words say closed; Windows's recv() "
        "fails with WSAECONNRESET");
    const QString unsentAtTheEnd = QStringLiteral(
        "Wine tells nothing of acknowledgement (no SIO_TCP_INFO): the run ends once its grace is "
        "over, while the command still waits in the kernel for its next try");
    const QHash<QString, QString> reasons{
        {"carelessCallersAreToldTheTruth/a reset is called a reset", reset},
        {"commandRefusedHereAWhileIsNoLostBoard/", unsentAtTheEnd},
        {"boardFallingSilentEndsTheRunInTime/a command into a silent board", silence},
        {"boardFallingSilentEndsTheRunInTime/a command into a silent board, made by a resent SYN",
            silence},
        {"carelessCallersAreToldTheTruth/closed standard streams", descriptors},
        {"carelessCallersAreToldTheTruth/closed standard input for -", descriptors},
        {"signalsEndTheRunAsTheyWould/SIGTERM", noSignal},
        {"signalsEndTheRunAsTheyWould/SIGHUP", noSignal},
        {"shellSeesTheStatusOfTheSignal/", noSignal},
        {"ignoredHangUpStaysIgnored/", noSignal},
        {"unresolvableNameIsItsOwnStatus/no descriptor left for the lookup",
            QStringLiteral("Wine needs more than five descriptors of its own to start a "
                           "program")},
        {"stopEndsTheRunWhateverTheOutputDoes/",
            QStringLiteral("Windows has no SIGTERM, and a write to a pipe cannot be watched "
                           "there: WriteFile waits for the reader")},
    };
    return reasons.value(function + u'/' + row);
}

// A run that lasts longer than the limit is stopped and has no exit status.
Outcome runLed(const QStringList &arguments, FakeBoard *board = nullptr,
    const QByteArray &input = {}, const DuringRun &during = {},
    std::chrono::milliseconds limit = 30s)
{
    QProcess program;
    if (withoutRtoCap) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_RTO_CAP_LIBRARY));
        // AddressSanitizer would insist on coming first.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + ":verify_asan_link_order=0");
        program.setProcessEnvironment(environment);
    }
    QElapsedTimer clock;
    clock.start();
    if (shellScript.isEmpty())
        program.start(ledProgram(), arguments);
    else
        program.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), shellScript, ledProgram()} + arguments);
    if (!program.waitForStarted(10000))
        qFatal("korvane-led did not start");
    if (!input.isNull()) {
        program.write(input);
        program.waitForBytesWritten(10000);
        if (!during && !keepInputOpen)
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
    const bool exited = program.exitStatus() == QProcess::NormalExit;
    outcome.exitStatus = exited ? program.exitCode() : -1;
    outcome.signal = exited ? 0 : program.exitCode();
    outcome.standardOutput = program.readAllStandardOutput();
    outcome.standardError = program.readAllStandardError();
    // Windows ends each line with CR LF; the texts are the same.
    if (underWine()) {
        outcome.standardOutput.replace("\r\n", "\n");
        outcome.standardError.replace("\r\n", "\n");
    }
    lastOutcome = outcome;
    return outcome;
}

QStringList toPort(quint16 port, const QStringList &more)
{
    return QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--port"), QString::number(port)}
    + more;
}

QStringList toBoard(const FakeBoard &board, const QStringList &more)
{
    return toPort(board.port(), more);
}

// The one line on standard error: it names the board, then the cause.
void checkCause(const Outcome &outcome, quint16 port, const QString &cause)
{
    QVERIFY2(outcome.standardOutput.isEmpty(), outcome.standardOutput);
    if (cause.isEmpty()) {
        QVERIFY2(outcome.standardError.isEmpty(), outcome.standardError);
        return;
    }
    const QString line = QString::fromLocal8Bit(outcome.standardError);
    QVERIFY2(line.startsWith(QStringLiteral("korvane-led: 127.0.0.1 port %1: ").arg(port)),
        qPrintable(line));
    QVERIFY2(line.contains(cause), qPrintable(line));
    QCOMPARE(line.count(u'\n'), 1);
}

// Runs the program with name lookups of its own: the given resolver
// configuration and hosts file replace the system's, in a mount namespace
// of the program's alone.
Outcome runLedWithResolver(
    const QByteArray &resolverConfiguration, const QByteArray &hosts, const QStringList &arguments)
{
    QTemporaryFile resolver;
    QTemporaryFile hostsFile;
    if (!resolver.open() || !hostsFile.open())
        qFatal("no temporary files");
    resolver.write(resolverConfiguration);
    hostsFile.write(hosts);
    resolver.flush();
    hostsFile.flush();
    shellScript = QStringLiteral(
        "exec unshare --mount sh -c 'mount --bind \"$1\" /etc/resolv.conf && mount --bind "
        "\"$2\" /etc/hosts && shift 2 && exec \"$@\"' sh %1 %2 \"$0\" \"$@\"")
                      .arg(resolver.fileName(), hostsFile.fileName());
    const Outcome outcome = runLed(arguments);
    shellScript.clear();
    return outcome;
}

// Runs the current row of a table with the columns behaviour (the fake
// board's), arguments, input (null: none), exitStatus, received (what the
// board must get) and cause (a part of standard error; empty: nothing
// there), through shellScript when one is set.
void checkRunAgainstFakeBoard()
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
    checkCause(outcome, board.port(), cause);
}

void waitForConnection(const FakeBoard &board)
{
    QTRY_VERIFY_WITH_TIMEOUT(board.connectionCount() == 1, 10000);
}

// What the program promises for a board that falls silent, with room for
// a busy machine: status 6 within 5 s of a command that goes
// unacknowledged (10 s where the kernel refuses the cap), and within 15 s
// of the board's last answer while no command is due.
const auto commandIntoSilenceLimit = RetransmissionCap::pressIntoSilenceLimit();
constexpr auto idleSilenceLimit = 15s;

// The bytes that the connection to the port on 127.0.0.1 holds unacknowledged,
// as the kernel lists them for this network (the tx_queue of /proc/net/tcp).
int unacknowledgedBytesTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray peer
        = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int bytes = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[2] == peer)
            bytes += fields[4].split(':').value(0).toInt(nullptr, 16);
    }
    return bytes;
}

QString millisecondsText(std::chrono::steady_clock::duration time)
{
    return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
}

} // namespace

// korvane-led as a script meets it: the exit status, what the board got,
// and one line on standard error that names the cause.
class TestKorvaneLed : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exitStatusTellsWhatTheBoardGot_data();
    void exitStatusTellsWhatTheBoardGot();
    void commandsKeepTheirPauseOverOneConnection();
    void noAnswerTakesTheWholeTimeout();
    void unresolvableNameIsItsOwnStatus_data();
    void unresolvableNameIsItsOwnStatus();
    void standardInputDrivesTheBoardUntilItGoesAway();
    void boardFallingSilentEndsTheRunInTime_data();
    void boardFallingSilentEndsTheRunInTime();
    void commandRefusedHereAWhileIsNoLostBoard();
    void lossyLinkIsNoLostBoard_data();
    void lossyLinkIsNoLostBoard();
    void mistakesAreUsageErrors_data();
    void mistakesAreUsageErrors();
    void helpNamesTheDefaults();
    void carelessCallersAreToldTheTruth_data();
    void carelessCallersAreToldTheTruth();
    void boardThatTalksBackIsCountedAndLeftCleanly_data();
    void boardThatTalksBackIsCountedAndLeftCleanly();
    void silentNameServerIsBoundByTheTimeout();
    void everyAddressOfANameIsTried_data();
    void everyAddressOfANameIsTried();
    void signalsEndTheRunAsTheyWould_data();
    void signalsEndTheRunAsTheyWould();
    void shellSeesTheStatusOfTheSignal();
    void ignoredHangUpStaysIgnored();
    void brokenStandardOutputIsNoReasonToDie();
    void outsideTextIsNeverWrittenRaw_data();
    void outsideTextIsNeverWrittenRaw();
    void failedOutputIsAnError_data();
    void failedOutputIsAnError();
    void stopEndsTheRunWhateverTheOutputDoes();
};

// Under Wine, its server makes every socket: tests/wine/with_wine.sh starts
// it in the loopback-only network of its own that this test then stays in.
void TestKorvaneLed::initTestCase()
{
    if (underWine() && !inLoopbackOnlyNetwork())
        QSKIP(
            qPrintable("Wine runs only in a loopback-only network: " + whyNoLoopbackOnlyNetwork()));
}

void TestKorvaneLed::init()
{
    if (!underWine())
        return;
    const QString why = whyNotUnderWine(QString::fromLatin1(QTest::currentTestFunction()),
        QString::fromLatin1(QTest::currentDataTag()));
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestKorvaneLed::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo("the last run ended with status %d, signal %d; its standard output:\n%s\n"
              "its standard error:\n%s",
            lastOutcome.exitStatus, lastOutcome.signal, lastOutcome.standardOutput.constData(),
            lastOutcome.standardError.constData());
    lastOutcome = {};
}

void TestKorvaneLed::exitStatusTellsWhatTheBoardGot_data()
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
    // The last --host counts: the address as pasted, a blank after it.
    QTest::newRow("an address with a blank after it")
        << Behaviour::Records << QStringList{"--host", "127.0.0.1 ", "on"} << QByteArray() << 0
        << QByteArray::fromHex("1003") << QString();
    QTest::newRow("a board that answers")
        << Behaviour::AnswersEachCommand << QStringList{"on"} << QByteArray() << 0
        << QByteArray::fromHex("1003") << QString();
}

void TestKorvaneLed::exitStatusTellsWhatTheBoardGot()
{
    checkRunAgainstFakeBoard();
}

void TestKorvaneLed::commandsKeepTheirPauseOverOneConnection()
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

void TestKorvaneLed::noAnswerTakesTheWholeTimeout()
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

void TestKorvaneLed::unresolvableNameIsItsOwnStatus_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("named"); // as the message names it
    QTest::addColumn<QString>("script"); // starts the program as "$0" "$@"; empty: none
    QTest::addColumn<QString>("why"); // the start of the resolver's words; empty: any
    QTest::newRow("a name that does not exist") << "board.invalid"
                                                << "board.invalid" << QString() << QString();
    // Blanks at either end are no part of the name that is looked up.
    QTest::newRow("a name with blanks around") << " board.invalid\t"
                                               << "board.invalid" << QString() << QString();
    // Five descriptors: the standard streams, the stop signals and the
    // lookup's wake-up; the resolver's own files cannot be opened, and that
    // is what failed. What the test's starter left open is closed first.
    QTest::newRow("no descriptor left for the lookup")
        << "localhost"
        << "localhost"
        << QStringLiteral(
               R"(for fd in $(ls /proc/$$/fd); do [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done; )"
               R"(ulimit -n 5 && exec "$0" "$@")")
        << "Too many open files)";
}

void TestKorvaneLed::unresolvableNameIsItsOwnStatus()
{
    QFETCH(QString, host);
    QFETCH(QString, named);
    QFETCH(QString, script);
    QFETCH(QString, why);
    if (const QString why = whyNoLoopbackOnlyNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
#ifdef __SANITIZE_ADDRESS__
    if (script.contains(QStringLiteral("ulimit")))
        QSKIP("the sanitizers' runtime needs descriptors of its own (it tests memory through a "
              "pipe), and five leave it none");
#endif
    shellScript = script;
    const Outcome outcome = runLed({"--host", host, "--port", "5000", "on"});
    shellScript.clear();
    QCOMPARE(outcome.exitStatus, 5);
    QVERIFY2(outcome.standardError.startsWith("korvane-led: " + named.toUtf8()
                 + " port 5000: the host name could not be resolved (" + why.toUtf8()),
        outcome.standardError);
}

// The connection stays open while input may come; once the board goes, the
// program ends at once, without waiting for the end of input.
void TestKorvaneLed::standardInputDrivesTheBoardUntilItGoesAway()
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

void TestKorvaneLed::boardFallingSilentEndsTheRunInTime_data()
{
    QTest::addColumn<int>("synAcksLost");
    QTest::addColumn<bool>("commandIntoSilence"); // or silent while no command is due

    QTest::newRow("a command into a silent board") << 0 << true;
    // The kernel then starts the connection with a retransmission time-out
    // of 3 s: the program's own deadline must not wait for it.
    QTest::newRow("a command into a silent board, made by a resent SYN")
        << LossyLink::synAcksUntilAResentSynWins << true;
    QTest::newRow("silent while no command is due") << 0 << false;
}

// The board goes while standard input is open: the program ends with status
// 6, in time, without waiting for the end of input.
void TestKorvaneLed::boardFallingSilentEndsTheRunInTime()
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
    qInfo("status 6 %s ms after the silence began, %s", qPrintable(millisecondsText(took)),
        qPrintable(RetransmissionCap::modeText()));
    QVERIFY2(took <= (commandIntoSilence ? commandIntoSilenceLimit : idleSilenceLimit),
        qPrintable(millisecondsText(took)));
    if (commandIntoSilence)
        QVERIFY2(outcome.standardError.contains("0 of 1 acknowledged"), outcome.standardError);
}

// The first five tries of a command never leave this machine (a local
// firewall, a full queue), into the link's 4.5 s and past it: the kernel
// tries again on its own, so the board is not given up, and it gets the
// command.
void TestKorvaneLed::commandRefusedHereAWhileIsNoLostBoard()
{
    if (const QString why = LossyLink::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeBoard board;
    const Outcome outcome
        = runLed(toBoard(board, {"-"}), &board, "", [](QProcess &program, FakeBoard &board) {
              waitForConnection(board);
              QVERIFY(board.link().refuseDataToTheBoard(5));
              program.write("on\n");
              program.closeWriteChannel();
          });
    QVERIFY(board.link().end());
    QVERIFY2(outcome.exitStatus == 0, outcome.standardError);
    QCOMPARE(board.received().toHex(' '), QByteArray("10 03"));
}

void TestKorvaneLed::lossyLinkIsNoLostBoard_data()
{
    QTest::addColumn<bool>("idle"); // or a command every 2 s

    QTest::newRow("a command every 2 s") << false;
    QTest::newRow("no command due") << true;
}

// A link that loses packets at random, once it is up: every command is
// acknowledged and arrives once, in order. With no command due, only the
// program's probes cross the link, and one command follows once the loss
// is over.
void TestKorvaneLed::lossyLinkIsNoLostBoard()
{
    QFETCH(bool, idle);
    if (const QString why = LossyLink::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QStringList arguments{"--pause", "2000"};
    QByteArray expected;
    for (int second = 0; !idle && second < LossyLink::runLength().count(); second += 2) {
        const bool on = (second / 2) % 2 == 0;
        arguments << (on ? "on" : "off");
        expected += QByteArray::fromHex(on ? "1003" : "1000");
    }
    if (idle) {
        arguments << "-";
        expected = QByteArray::fromHex("1003");
    }
    FakeBoard board;
    const Outcome outcome = runLed(
        toBoard(board, arguments), &board, idle ? QByteArray("") : QByteArray(),
        [idle](QProcess &program, FakeBoard &board) {
            waitForConnection(board);
            QVERIFY(board.link().loseRandomly(LossyLink::poorLinkPercent()));
            if (!idle)
                return;
            // A wait that only proves that nothing happens.
            QTest::qWait(
                static_cast<int>(std::chrono::milliseconds(LossyLink::runLength()).count()));
            QVERIFY(board.link().end());
            program.write("on\n");
            program.closeWriteChannel();
        },
        LossyLink::runLength() + 30s);
    QVERIFY(board.link().end());
    QVERIFY2(outcome.exitStatus == 0, outcome.standardError);
    QVERIFY(board.waitForBytes(expected.size(), 10s));
    QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
}

void TestKorvaneLed::mistakesAreUsageErrors_data()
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
    QTest::newRow("a host of blanks") << QStringList{"--host", "  ", "on"} << "the host is empty";
    QTest::newRow("an option of Qt's")
        << QStringList{"-qmljsdebugger=port:1234", "on"} << "Unknown option 'q'";
    QTest::newRow("a value for a flag")
        << QStringList{"--verbose=yes", "on"} << "Unexpected value after '--verbose'";
    QTest::newRow("no value") << QStringList{"on", "--port"} << "Missing value after '--port'";
}

// Every row names the board on loopback first, so that a row that parsed
// by mistake could reach nothing else.
void TestKorvaneLed::mistakesAreUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, cause);

    FakeBoard board(Behaviour::Refuses);
    const Outcome outcome = runLed(toBoard(board, arguments));
    QCOMPARE(outcome.exitStatus, 2);
    QVERIFY(outcome.standardOutput.isEmpty());
    QVERIFY2(outcome.standardError.contains(cause.toLocal8Bit()), outcome.standardError);
}

void TestKorvaneLed::helpNamesTheDefaults()
{
    const Outcome help = runLed({QStringLiteral("--help")});
    QCOMPARE(help.exitStatus, 0);
    QVERIFY(help.standardOutput.contains("(default 192.168.0.3)"));
    QVERIFY(help.standardOutput.contains("(default 5000)"));
    QVERIFY(help.standardOutput.contains("(default 200)"));
    QVERIFY(help.standardOutput.contains("(default 3)"));

    // No toolkit options exist to list: --help-all is --help.
    QCOMPARE(runLed({QStringLiteral("--help-all")}).standardOutput, help.standardOutput);
    QVERIFY(!help.standardOutput.contains("Arguments:"));

    const Outcome version = runLed({QStringLiteral("--version")});
    QCOMPARE(version.exitStatus, 0);
    QCOMPARE(version.standardOutput, QByteArray("korvane-led " KORVANE_VERSION "\n"));
}

// What daemons, cron jobs and careless scripts do to the program, and what
// it must make of it.
void TestKorvaneLed::carelessCallersAreToldTheTruth_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QString>("script"); // starts the program as "$0" "$@"; empty: none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // null: none
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("cause"); // a part of standard error; empty: nothing there

    const QString noScript;
    // The --verbose lines must go nowhere, least of all into the connection.
    QTest::newRow("closed standard streams")
        << Behaviour::Records << QStringLiteral(R"(exec "$0" "$@" <&- >&- 2>&-)")
        << QStringList{"--verbose", "--pause", "0", "on", "off"} << QByteArray() << 0
        << QByteArray::fromHex("10031000") << QString();
    QTest::newRow("closed standard input for -")
        << Behaviour::Records << QStringLiteral(R"(exec "$0" "$@" <&-)") << QStringList{"-"}
        << QByteArray() << 2 << QByteArray() << "standard input is closed";
    // Windows has other words for reading a directory.
    QTest::newRow("unreadable standard input")
        << Behaviour::Records << QStringLiteral(R"(exec "$0" "$@" < /)") << QStringList{"-"}
        << QByteArray() << 2 << QByteArray()
        << (underWine() ? "standard input cannot be read: Invalid function"
                        : "standard input cannot be read: Is a directory");
    QTest::newRow("a line longer than 4 KiB")
        << Behaviour::Records << noScript << QStringList{"--pause", "0", "-"}
        << QByteArray("on\n") + QByteArray(5000, 'o') + "\noff\n"
        << 2 << QByteArray::fromHex("1003")
        << "line 2 of standard input is longer than 4096 bytes: "
           "'oooooooooooooooooooooooooooooooooooooooo'...";
    QTest::newRow("a comment longer than 4 KiB")
        << Behaviour::Records << noScript << QStringList{"-"}
        << QByteArray("# ") + QByteArray(8000, '-') << 2 << QByteArray()
        << "line 1 of standard input is longer than 4096 bytes";
    QTest::newRow("escape sequences are not echoed")
        << Behaviour::Records << noScript << QStringList{"--pause", "0", "-"}
        << QByteArray("on\nbl\x1b[2Jink\n") << 2 << QByteArray::fromHex("1003")
        << R"(line 2 of standard input: unknown command 'bl\x1b[2Jink')";
    QTest::newRow("a wrong first line does not wait for the board")
        << Behaviour::NeverAnswers << noScript << QStringList{"-"} << QByteArray("blink\n") << 2
        << QByteArray() << "line 1 of standard input: unknown command 'blink'";
    QTest::newRow("a reset is called a reset")
        << Behaviour::ResetsAfterOneCommand << noScript
        << QStringList{"--pause", "100", "on", "off", "on"} << QByteArray() << 6
        << QByteArray::fromHex("1003")
        << "the board reset the connection before every command was acknowledged: 1 of 3";
}

void TestKorvaneLed::carelessCallersAreToldTheTruth()
{
    QFETCH(QString, script);
    shellScript = script;
    checkRunAgainstFakeBoard();
    shellScript.clear();
}

void TestKorvaneLed::boardThatTalksBackIsCountedAndLeftCleanly_data()
{
    QTest::addColumn<int>("closeAfter"); // 0: the board waits for our end
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // null: none
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("cause");

    const QStringList onOffOn{"--pause", "50", "on", "off", "on"};
    QTest::newRow("answers, and closes after the last")
        << 3 << onOffOn << QByteArray() << 0 << QString();
    QTest::newRow("answers, and closes after the second")
        << 2 << onOffOn << QByteArray() << 6
        << "the board closed the connection before every command was acknowledged: 2 of 3 "
           "acknowledged";
    QTest::newRow("answers, and closes while input may come")
        << 1 << QStringList{"-"} << QByteArray("on\n") << 6
        << "the board closed the connection before the end of input: 1 of 1 acknowledged";
    QTest::newRow("answers one command")
        << 0 << QStringList{"on"} << QByteArray() << 0 << QString();
    QTest::newRow("answers commands from standard input")
        << 0 << QStringList{"--pause", "0", "-"} << QByteArray("on\noff\n") << 0 << QString();
}

// The board's answers are read and dropped, so that our close is its end
// and not a reset; what it acknowledged counts also once it has closed.
void TestKorvaneLed::boardThatTalksBackIsCountedAndLeftCleanly()
{
    QFETCH(int, closeAfter);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitStatus);
    QFETCH(QString, cause);

    TalkingBoard board(closeAfter);
    // Input of its own stays open until the program ends, unless the board
    // waits for the program's end.
    keepInputOpen = closeAfter > 0;
    const Outcome outcome = runLed(toPort(board.port(), arguments), nullptr, input);
    keepInputOpen = false;
    QCOMPARE(outcome.exitStatus, exitStatus);
    checkCause(outcome, board.port(), cause);
    if (closeAfter == 0)
        QCOMPARE(board.waitForClientEnd(10s), TalkingBoard::ClientEnd::Clean);
}

void TestKorvaneLed::silentNameServerIsBoundByTheTimeout()
{
    if (const QString why = whyNoLoopbackOnlyNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (const QString why = OwnResolver::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    SilentNameServer nameServer;
    QVERIFY(nameServer.listening());
    // The resolver on its own would wait 30 s for the answer.
    const Outcome outcome = runLedWithResolver(
        "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n", "127.0.0.1 localhost\n",
        {"--host", "board.example", "--timeout", "1", "--port", "5000", "on"});
    QCOMPARE(outcome.exitStatus, 5);
    QVERIFY2(outcome.standardError
            == "korvane-led: board.example port 5000: the host name could not be resolved within 1 "
               "s\n",
        outcome.standardError);
    QVERIFY2(outcome.took < 20s, qPrintable(QString::number(outcome.took.count())));
}

void TestKorvaneLed::everyAddressOfANameIsTried_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("hosts"); // the name's addresses, in the resolver's order
    QTest::addColumn<QString>("silent"); // the address whose packets are dropped; empty: none
    QTest::addColumn<bool>("oneAtATime"); // the board turns away a second connection
    QTest::addColumn<bool>("rtoCap"); // the kernel takes TCP_RTO_MAX_MS
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("cause");

    const QByteArray twoOfVersion4("127.0.0.2 board.test\n127.0.0.1 board.test\n");
    const QByteArray bothVersions("::1 board.test\n127.0.0.1 board.test\n");
    for (const bool rtoCap : {true, false}) {
        const char *const mode = rtoCap ? "" : ", no TCP_RTO_MAX_MS";
        const auto row
            = [mode](const char *name) -> QTestData & { return QTest::addRow("%s%s", name, mode); };
        row("the second address answers") << Behaviour::Records << twoOfVersion4 << QString()
                                          << false << rtoCap << 0 << QString();
        row("both refuse") << Behaviour::Refuses << twoOfVersion4 << QString() << false << rtoCap
                           << 3 << "the board refused the connection at 127.0.0.";
        // The board's answer comes long before the deadline of 1.5 s.
        row("the first is silent")
            << Behaviour::Records << bothVersions << "::1" << false << rtoCap << 0 << QString();
        row("both are silent") << Behaviour::Records << bothVersions << "both" << false << rtoCap
                               << 4 << "no answer within 1.5 s at ";
        // Both addresses reach the one board, which keeps the first
        // connection it takes and resets any other.
        row("one board on both addresses")
            << Behaviour::Records << bothVersions << QString() << true << rtoCap << 0 << QString();
        row("one board on both addresses, the first silent")
            << Behaviour::Records << bothVersions << "::1" << true << rtoCap << 0 << QString();
    }
}

// A name with two addresses and one deadline of 1.5 s for both.
void TestKorvaneLed::everyAddressOfANameIsTried()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(QByteArray, hosts);
    QFETCH(QString, silent);
    QFETCH(bool, oneAtATime);
    QFETCH(bool, rtoCap);
    QFETCH(int, exitStatus);
    QFETCH(QString, cause);

    if (const QString why = whyNoLoopbackOnlyNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (const QString why = OwnResolver::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!rtoCap && underWine())
        QSKIP("Windows has no TCP_RTO_MAX_MS to refuse");
    if (!silent.isEmpty())
        if (const QString why = PacketFilter::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
    // In the test's own loopback-only network, the board on both addresses.
    FakeBoard board(behaviour, 0,
        oneAtATime ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost));
    if (oneAtATime)
        board.turnAwayNewcomers();
    const QString table = QStringLiteral("korvane_silent_address");
    if (!silent.isEmpty()) {
        const QString rule = QStringLiteral("tcp dport %1 drop").arg(board.port());
        QVERIFY(PacketFilter::replaceInputRules(
            table, silent == "both" ? rule : QStringLiteral("ip6 daddr %1 %2").arg(silent, rule)));
    }
    const auto filterGone = qScopeGuard([&] { PacketFilter::deleteTables({table}); });
    withoutRtoCap = !rtoCap;
    const Outcome outcome = runLedWithResolver("nameserver 127.0.0.1\n", hosts,
        {"--host", "board.test", "--port", QString::number(board.port()), "--timeout", "1.5",
            "on"});
    withoutRtoCap = false;
    QCOMPARE(outcome.exitStatus, exitStatus);
    QVERIFY2(outcome.standardError.contains(cause.toLocal8Bit()), outcome.standardError);
    if (exitStatus != 0)
        return;
    QVERIFY(board.waitForBytes(2, 5s));
    QCOMPARE(board.received(), QByteArray("\x10\x03", 2));
    QCOMPARE(board.connectionCount(), 1);
    QCOMPARE(board.turnedAway(), 0);
}

void TestKorvaneLed::signalsEndTheRunAsTheyWould_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("retransmitted"); // the command reached the board late
    QTest::newRow("SIGINT") << SIGINT << "SIGINT" << false;
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM" << false;
    QTest::newRow("SIGHUP") << SIGHUP << "SIGHUP" << false;
    // The acknowledgement then comes between two of the program's checks,
    // and the signal follows it at once: the count must be the kernel's of
    // that moment, not the last check's.
    QTest::newRow("SIGINT after a retransmitted command") << SIGINT << "SIGINT" << true;
}

// The count is told first, then the program ends as the signal would.
void TestKorvaneLed::signalsEndTheRunAsTheyWould()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(bool, retransmitted);
    if (const QString why = LossyLink::unavailableReason(); retransmitted && !why.isEmpty())
        QSKIP(qPrintable(why));

    FakeBoard board;
    const QByteArray input = retransmitted ? QByteArray("") : QByteArray("on\n");
    const Outcome outcome = runLed(toBoard(board, {"-"}), &board, input,
        [signal, retransmitted](QProcess &program, FakeBoard &board) {
            if (retransmitted) {
                waitForConnection(board);
                QVERIFY(board.fallSilent());
                program.write("on\n");
                QTRY_VERIFY_WITH_TIMEOUT(unacknowledgedBytesTo(board.port()) > 0, 10000);
                QVERIFY(board.speakAgain());
            }
            QVERIFY(board.waitForBytes(2, 10s));
            ::kill(static_cast<pid_t>(program.processId()), signal);
        });
    if (underWine()) {
        // Wine turns SIGINT into Ctrl+C's console event.
        QCOMPARE(outcome.exitStatus, windowsControlCStatus);
        checkCause(outcome, board.port(), QStringLiteral("stopped by Ctrl+C: 1 of 1 acknowledged"));
        return;
    }
    QCOMPARE(outcome.exitStatus, -1);
    QCOMPARE(outcome.signal, signal);
    checkCause(
        outcome, board.port(), QStringLiteral("stopped by %1: 1 of 1 acknowledged").arg(name));
}

// A script that runs the program and reads $?: 128 + the signal.
void TestKorvaneLed::shellSeesTheStatusOfTheSignal()
{
    FakeBoard board;
    QProcess shell;
    shell.start(QStringLiteral("sh"),
        QStringList{"-c", R"("$0" "$@" & echo $!; wait $!; echo "status $?")", ledProgram()}
            + toBoard(board, {"--pause", "60000", "on", "off"}));
    QVERIFY(shell.waitForReadyRead(10000));
    const pid_t program = shell.readLine().trimmed().toInt();
    QVERIFY(program > 0);
    QVERIFY(board.waitForBytes(2, 10s));
    ::kill(program, SIGTERM);
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(shell.readAllStandardOutput().trimmed(), QByteArray("status 143"));
    QVERIFY2(shell.readAllStandardError().contains("stopped by SIGTERM: 1 of 2 acknowledged"),
        "no count on standard error");
}

// Started as nohup starts it, the program does not stop for a hang-up.
void TestKorvaneLed::ignoredHangUpStaysIgnored()
{
    FakeBoard board;
    shellScript = QStringLiteral(R"(trap '' HUP; exec "$0" "$@")");
    const Outcome outcome = runLed(toBoard(board, {"--pause", "0", "-"}), &board, "on\n",
        [](QProcess &program, FakeBoard &board) {
            QVERIFY(board.waitForBytes(2, 10s));
            ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
            program.write("off\n");
            program.closeWriteChannel();
        });
    shellScript.clear();
    QCOMPARE(outcome.exitStatus, 0);
    QCOMPARE(board.received(), QByteArray::fromHex("10031000"));
}

// --verbose into a pipe whose reader has gone.
void TestKorvaneLed::brokenStandardOutputIsNoReasonToDie()
{
    FakeBoard board;
    QProcess program;
    program.start(ledProgram(), toBoard(board, {"--verbose", "--pause", "100", "on", "off"}));
    QVERIFY(program.waitForStarted(10000));
    program.closeReadChannel(QProcess::StandardOutput);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(board.waitForBytes(4, 5s));
}

void TestKorvaneLed::outsideTextIsNeverWrittenRaw_data()
{
    QTest::addColumn<QString>("host"); // empty: the board on 127.0.0.1
    QTest::addColumn<QByteArray>("input"); // null: none
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("shown"); // a part of standard error

    // One that would set a terminal's title.
    QTest::newRow("a host with an escape sequence")
        << QStringLiteral("\x1b]0;PWNED\x07") << QByteArray() << 5
        << QByteArray(R"(korvane-led: \x1b]0;PWNED\x07 port 5000: )");
    QTest::newRow("a host of 4000 characters") << QString(4000,
        u'b') << QByteArray() << 5 << "korvane-led: " + QByteArray(40, 'b') + "... port 5000: ";
    QTest::newRow("a host in UTF-8") << QStringLiteral("b\u00f8ard.test") << QByteArray() << 5
                                     << QByteArray(R"(korvane-led: b\xc3\xb8ard.test port 5000: )");
    // As Windows tools save "Unicode" text.
    QTest::newRow("UTF-16 input, little-endian")
        << QString() << QByteArray("\xff\xfeo\0n\0\n\0", 8) << 2
        << QByteArray("standard input is UTF-16 (little-endian, with a byte order mark): give "
                      "the commands as ASCII or UTF-8 lines");
    QTest::newRow("UTF-16 input, big-endian")
        << QString() << QByteArray("\xfe\xff\0o\0n\0\n", 8) << 2
        << QByteArray("standard input is UTF-16 (big-endian");
    QTest::newRow("UTF-16 input without a byte order mark")
        << QString() << QByteArray("o\0n\0\n\0", 6) << 2
        << QByteArray("line 1 of standard input holds NUL bytes, as UTF-16 text does");
    QTest::newRow("UTF-8 input with a byte order mark")
        << QString() << QByteArray("\xef\xbb\xbfon\n") << 2
        << QByteArray("standard input begins with a UTF-8 byte order mark: give the commands as "
                      "ASCII or UTF-8 lines without one");
}

// Whatever came from outside (a host, an input line) reaches standard
// error as printable ASCII, at most 40 bytes of it, in one short line.
void TestKorvaneLed::outsideTextIsNeverWrittenRaw()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, input);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, shown);

    if (const QString why = whyNoLoopbackOnlyNetwork(); !host.isEmpty() && !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeBoard board;
    const QStringList arguments = host.isEmpty()
        ? toBoard(board, {"-"})
        : QStringList{"--host", host, "--port", "5000", "on"};
    const Outcome outcome = runLed(arguments, &board, input);
    QCOMPARE(outcome.exitStatus, exitStatus);
    QVERIFY(outcome.standardOutput.isEmpty());
    QCOMPARE(outcome.standardError.count('\n'), 1);
    QVERIFY2(outcome.standardError.size() <= 200, outcome.standardError);
    for (const char byte : outcome.standardError)
        QVERIFY2(byte == '\n' || (byte >= 0x20 && byte < 0x7f), outcome.standardError);
    // Wine hands a program its arguments in the ANSI code page: other bytes.
    if (!(underWine() && QByteArray(QTest::currentDataTag()) == "a host in UTF-8"))
        QVERIFY2(outcome.standardError.contains(shown), outcome.standardError);
    QCOMPARE(board.received(), QByteArray());
}

void TestKorvaneLed::failedOutputIsAnError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("--help") << QStringList{"--help"} << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << QByteArray();
    // The commands still go: the status tells of the output.
    QTest::newRow("--verbose") << QStringList{"--verbose", "on"} << QByteArray::fromHex("1003");
}

// Standard output on a full device, as GNU tools meet it: status 1, with
// the system's words.
void TestKorvaneLed::failedOutputIsAnError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, received);

    FakeBoard board;
    shellScript = QStringLiteral(R"(exec "$0" "$@" >/dev/full)");
    const Outcome outcome = runLed(toBoard(board, arguments));
    shellScript.clear();
    QCOMPARE(outcome.exitStatus, 1);
    QVERIFY2(outcome.standardError.startsWith("korvane-led: standard output cannot be written: "),
        outcome.standardError);
    if (!underWine())
        QVERIFY2(
            outcome.standardError.endsWith(": No space left on device\n"), outcome.standardError);
    QVERIFY(board.waitForBytes(received.size(), 5s));
    QCOMPARE(board.received(), received);
}

// --verbose into a pipe that nobody reads: the lines fill it, and a stop
// signal still ends the run while the pipe stays full.
void TestKorvaneLed::stopEndsTheRunWhateverTheOutputDoes()
{
    const QTemporaryDir folder;
    const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("output")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const auto unread = [reader] {
        int bytes = 0;
        ::ioctl(reader, FIONREAD, &bytes);
        return bytes;
    };

    FakeBoard board;
    QProcess program;
    program.setStandardOutputFile(QFile::decodeName(fifo));
    program.start(ledProgram(), toBoard(board, {"--verbose", "--pause", "0", "-"}));
    QVERIFY(program.waitForStarted(10000));
    QByteArray commands;
    for (int line = 0; line < 5000; ++line)
        commands += "on\n";
    program.write(commands);
    // A pipe holds 64 KiB, in pages that each take whole lines of about 30
    // bytes: nearly full.
    QTRY_VERIFY_WITH_TIMEOUT(unread() >= 56 * 1024, 20000);
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(10000);
    qInfo("ended %lld ms after SIGTERM, with %d bytes unread", clock.elapsed(), unread());
    ::close(reader);
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), SIGTERM);
    QVERIFY2(program.readAllStandardError().contains("stopped by SIGTERM: "), "no count");
}

// Names are looked up, and silence is made, only where nothing but
// loopback exists; the network namespace is made before any thread starts.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    QCoreApplication app(argc, argv);
    TestKorvaneLed test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_korvaneled.moc"
