// How the window's link and korvane-led tell a lossy link from a board that
// is gone, inside a loopback-only network namespace of this process's own,
// with a fake board on 127.0.0.1 (or the board on lwIP) and a packet filter
// that loses packets:
//
//   bench_lossy_link window|led false-alarms PERCENT idle|presses SECONDS
//     Loses each packet, both ways, with the chance given, for that long,
//     idle or with a press every 2 s, and counts the times the program said
//     the board was gone (each time it connects again at once), per 10
//     minutes of connected time; also attempts that failed, and commands
//     pressed while connected that never reached the board.
//   bench_lossy_link one-shots linux|lwip PERCENT any|synack|resent SECONDS
//     Runs korvane-led with "on off", one run after another, for that long,
//     against the fake board or the board on lwIP (which serves one
//     connection at a time), while the link loses packets as above; with
//     synack also each run's first SYN-ACK, with resent as many SYN-ACKs as
//     make a resent SYN win the handshake (the worst start). Counts the
//     runs that ended with status 6 although the board was there all
//     along, the runs that failed otherwise, and the episodes of failures
//     (a board left busy turns the next runs away), with their messages.
//   bench_lossy_link window|led detection clean|synack|synacks-1.5s|idle RUNS
//     Times how soon the program says a silent board is gone: a press into
//     a board that fell silent after a clean handshake, after its first
//     SYN-ACK was lost, or all of its SYN-ACKs of the first 1.5 s, or the
//     board falling silent while idle.
//
// Each prints one line. Run several at once: each makes its own namespace.

#include "BoardUnderTest.h"
#include "FakeBoard.h"
#include "LedProcessClient.h"
#include "LoopbackOnlyNetwork.h"
#include "LossyLink.h"
#include "Stats.h"
#include "WindowLinkClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto pressInterval = 2s;
// Longer than any program may take to give a silent board up.
constexpr auto detectionLimit = 60s;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Runs events until the condition holds or the time is up.
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1ms);
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || Clock::now() >= deadline)
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

std::unique_ptr<BoardClient> makeClient(const QString &kind, const FakeBoard &board)
{
    if (kind == QLatin1String("window"))
        return std::make_unique<WindowLinkClient>();
    return std::make_unique<LedProcessClient>(QStringLiteral(LED_PROGRAM), board);
}

struct FalseAlarms {
    int alarms = 0;
    int failedAttempts = 0;
    int attempts = 0;
    int commandsPressed = 0;
    int commandsLost = 0;
    double connectedSeconds = 0;
};

FalseAlarms countFalseAlarms(
    const QString &kind, int percent, bool presses, std::chrono::seconds length)
{
    FakeBoard board;
    std::unique_ptr<BoardClient> client = makeClient(kind, board);
    FalseAlarms result;
    std::optional<Clock::time_point> upSince;
    bool nextOn = true;
    const auto attempt = [&] {
        ++result.attempts;
        client->start(board.port());
    };
    const auto noteDown = [&] {
        if (upSince)
            result.connectedSeconds += secondsBetween(*upSince, Clock::now());
        upSince.reset();
    };
    QObject::connect(client.get(), &BoardClient::up, [&] { upSince = Clock::now(); });
    // A new attempt at once, from the event loop, as the signal's sender
    // may be the link that goes.
    QObject::connect(client.get(), &BoardClient::lost, [&] {
        ++result.alarms;
        noteDown();
        QTimer::singleShot(0, attempt);
    });
    QObject::connect(client.get(), &BoardClient::failed, [&] {
        ++result.failedAttempts;
        QTimer::singleShot(0, attempt);
    });
    QTimer pressTimer;
    pressTimer.setInterval(pressInterval);
    QObject::connect(&pressTimer, &QTimer::timeout, [&] {
        if (!upSince)
            return;
        client->press(nextOn);
        nextOn = !nextOn;
        ++result.commandsPressed;
    });
    if (!board.link().loseRandomly(percent))
        qFatal("the loss could not be set");
    attempt();
    if (presses)
        pressTimer.start();
    runUntil([] { return false; }, length);
    pressTimer.stop();
    noteDown();
    // What is still under way gets through once the loss ends.
    board.link().end();
    runUntil([] { return false; }, 5s);
    client->stop();
    board.waitForBytes(2 * result.commandsPressed, 5s);
    result.commandsLost = result.commandsPressed - static_cast<int>(board.received().size() / 2);
    return result;
}

struct OneShots {
    int runs = 0;
    int falseAlarms = 0; // status 6
    int otherFailures = 0;
    // Failures that follow a success: a board left busy turns away every
    // run until it is free, which a run a few milliseconds long meets
    // many times.
    int failureEpisodes = 0;
    std::map<QString, int> failureMessages; // how often each kind was said
};

// A failure's message with its numbers left out, so that like ones count
// together.
QString messageKind(const QByteArray &standardError)
{
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    return QString::fromUtf8(standardError).trimmed().replace(number, QStringLiteral("N"));
}

OneShots countOneShotFalseAlarms(
    BoardUnderTest::Stack stack, int percent, int synAcksLost, std::chrono::seconds length)
{
    BoardUnderTest board(stack);
    if (!board.started())
        qFatal("the board did not start");
    LossyLink link(board.port(), board.cable());
    if (!link.loseRandomly(percent))
        qFatal("the loss could not be set");
    OneShots result;
    bool previousFailed = false;
    const Clock::time_point end = Clock::now() + length;
    while (Clock::now() < end) {
        if (synAcksLost > 0 && !link.loseSynAcks(synAcksLost))
            qFatal("the loss could not be set");
        QProcess led;
        led.start(QStringLiteral(LED_PROGRAM),
            {QStringLiteral("--host"), board.host(), QStringLiteral("--port"),
                QString::number(board.port()), QStringLiteral("on"), QStringLiteral("off")});
        if (!led.waitForStarted(10000))
            qFatal("korvane-led did not start");
        if (!led.waitForFinished(60000))
            qFatal("korvane-led did not end");
        ++result.runs;
        const bool failed = led.exitStatus() != QProcess::NormalExit || led.exitCode() != 0;
        if (failed) {
            ++(led.exitCode() == 6 ? result.falseAlarms : result.otherFailures);
            ++result.failureMessages[messageKind(led.readAllStandardError())];
            if (!previousFailed)
                ++result.failureEpisodes;
        }
        previousFailed = failed;
    }
    return result;
}

enum class Detection { Clean, SynAckLost, SynAcksLostFor1500ms, Idle };

// How long the program took to say the board is gone, in seconds.
double timeOneDetection(const QString &kind, Detection detection)
{
    const bool idle = detection == Detection::Idle;
    FakeBoard board;
    std::unique_ptr<BoardClient> client = makeClient(kind, board);
    bool isUp = false;
    std::optional<Clock::time_point> lostAt;
    QObject::connect(client.get(), &BoardClient::up, [&] { isUp = true; });
    QObject::connect(client.get(), &BoardClient::lost, [&] { lostAt = Clock::now(); });
    QObject::connect(client.get(), &BoardClient::failed, [] { qFatal("the attempt failed"); });
    if (detection == Detection::SynAckLost && !board.link().loseSynAcks(1))
        qFatal("the loss could not be set");
    if (detection == Detection::SynAcksLostFor1500ms) {
        if (!board.link().loseSynAcks(1000))
            qFatal("the loss could not be set");
        QTimer::singleShot(1500ms, [&] { board.link().end(); });
    }
    client->start(board.port());
    if (!runUntil([&] { return isUp; }, 30s))
        qFatal("no connection");
    if (idle) {
        client->press(true);
        if (!board.waitForBytes(2, 10s))
            qFatal("the board got nothing");
        // Long enough for the acknowledgement to come back.
        runUntil([] { return false; }, 100ms);
    }
    if (!board.fallSilent())
        qFatal("the board could not fall silent");
    const Clock::time_point silentSince = Clock::now();
    if (!idle)
        client->press(true);
    if (!runUntil([&] { return lostAt.has_value(); }, detectionLimit))
        qFatal("the program never gave the silent board up");
    client->stop();
    return secondsBetween(silentSince, *lostAt);
}

int usage()
{
    std::fprintf(stderr,
        "usage: bench_lossy_link window|led false-alarms PERCENT idle|presses SECONDS\n"
        "       bench_lossy_link one-shots linux|lwip PERCENT any|synack|resent SECONDS\n"
        "       bench_lossy_link window|led detection clean|synack|synacks-1.5s|idle RUNS\n");
    return 2;
}

int falseAlarmsMain(const QString &kind, const QStringList &arguments)
{
    const int percent = arguments.value(0).toInt();
    const bool presses = arguments.value(1) == QLatin1String("presses");
    const int seconds = arguments.value(2).toInt();
    if (percent < 1 || percent > 100 || seconds < 1
        || (!presses && arguments.value(1) != QLatin1String("idle")))
        return usage();
    const FalseAlarms result
        = countFalseAlarms(kind, percent, presses, std::chrono::seconds(seconds));
    const double per10Minutes
        = result.connectedSeconds > 0 ? result.alarms * 600.0 / result.connectedSeconds : 0;
    std::printf("false-alarms: client=%s loss=%d%% %s seconds=%d connected_s=%.0f "
                "false_alarms=%d per_10min=%.2f attempts=%d failed_attempts=%d "
                "commands_pressed=%d commands_lost=%d\n",
        qPrintable(kind), percent, presses ? "press_every_2s" : "idle", seconds,
        result.connectedSeconds, result.alarms, per10Minutes, result.attempts,
        result.failedAttempts, result.commandsPressed, result.commandsLost);
    return 0;
}

int oneShotsMain(const QStringList &arguments)
{
    struct Handshake {
        int synAcksLost;
        const char *label;
    };
    const std::map<QString, Handshake> handshakes{{"any", {0, "any_handshake"}},
        {"synack", {1, "first_synack_lost"}},
        {"resent", {LossyLink::synAcksUntilAResentSynWins, "made_by_a_resent_syn"}}};
    const QString stackName = arguments.value(0);
    const int percent = arguments.value(1).toInt();
    const auto handshake = handshakes.find(arguments.value(2));
    const int seconds = arguments.value(3).toInt();
    const bool lwip = stackName == QLatin1String("lwip");
    if ((!lwip && stackName != QLatin1String("linux")) || percent < 1 || percent > 100
        || seconds < 1 || handshake == handshakes.end())
        return usage();
    const BoardUnderTest::Stack stack
        = lwip ? BoardUnderTest::Stack::Lwip : BoardUnderTest::Stack::Linux;
    if (const QString why
        = BoardUnderTest::unavailableReason(stack, BoardUnderTest::Behaviour::Reads);
        !why.isEmpty()) {
        std::fprintf(stderr, "bench_lossy_link: %s\n", qPrintable(why));
        return 77;
    }
    const OneShots result = countOneShotFalseAlarms(
        stack, percent, handshake->second.synAcksLost, std::chrono::seconds(seconds));
    std::printf("one-shots: board=%s loss=%d%% %s seconds=%d runs=%d status_6=%d "
                "other_failures=%d failure_episodes=%d\n",
        qPrintable(stackName), percent, handshake->second.label, seconds, result.runs,
        result.falseAlarms, result.otherFailures, result.failureEpisodes);
    for (const auto &[message, count] : result.failureMessages)
        std::printf("  %d runs: %s\n", count, qPrintable(message));
    return 0;
}

int detectionMain(const QString &kind, const QStringList &arguments)
{
    const QString which = arguments.value(0);
    const int runs = arguments.value(1).toInt();
    const std::map<QString, Detection> cases{{"clean", Detection::Clean},
        {"synack", Detection::SynAckLost}, {"synacks-1.5s", Detection::SynAcksLostFor1500ms},
        {"idle", Detection::Idle}};
    const auto detection = cases.find(which);
    if (detection == cases.end() || runs < 1)
        return usage();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(timeOneDetection(kind, detection->second));
    std::printf("detection: client=%s case=%s runs=%d min_s=%.2f median_s=%.2f max_s=%.2f\n",
        qPrintable(kind), qPrintable(which), runs, quantile(times, 0), median(times),
        quantile(times, 1));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts; the packet filter works only in there.
    if (const QString why = enterLoopbackOnlyNetwork(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_lossy_link: %s\n", qPrintable(why));
        return 77;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString kind = arguments.value(0);
    if (kind == QLatin1String("one-shots"))
        return oneShotsMain(arguments.mid(1));
    if (kind != QLatin1String("window") && kind != QLatin1String("led"))
        return usage();
    if (arguments.value(1) == QLatin1String("false-alarms"))
        return falseAlarmsMain(kind, arguments.mid(2));
    if (arguments.value(1) == QLatin1String("detection"))
        return detectionMain(kind, arguments.mid(2));
    return usage();
}
