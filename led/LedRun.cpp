#include "LedRun.h"

#include "ExitStatus.h"
#include "LedCommand.h"
#include "LedNames.h"

#include <cstdio>

using namespace std::chrono_literals;
using State = BoardConnection::State;
using Ending = BoardConnection::Ending;

namespace {

// After the last acknowledgement, how long the close waits for the board
// to end its side; the common case costs one round trip.
constexpr auto closeGrace = 100ms;
// Input is read no further ahead of the pauses than this.
constexpr std::size_t mostCommandsWaiting = 64;

// Up to six significant digits without trailing zeros: 1500 ms gives "1.5" and 2000 ms gives "2".
std::string secondsText(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// Endings that only a connection the board took can have: it may have
// ended before this run saw it established (a board that takes one client
// at a time resets a second one as soon as its handshake is done).
bool boardTookTheConnection(Ending ending)
{
    return ending == Ending::ClosedByBoard || ending == Ending::ResetByBoard
        || ending == Ending::Unacknowledged || ending == Ending::Unanswered;
}

// What ended an established connection, in words.
std::string endingText(const BoardConnection &connection)
{
    switch (connection.ending()) {
    case Ending::ClosedByBoard:
        return "the board closed the connection";
    case Ending::ResetByBoard:
        return "the board reset the connection";
    case Ending::Unacknowledged:
        return "the board left a command unacknowledged for "
            + secondsText(BoardConnection::Policy{}.unacknowledgedLimit) + " s and more";
    case Ending::Unanswered:
        return "the board stopped answering";
    default:
        return "the connection failed (" + connection.detail() + ")";
    }
}

} // namespace

LedRun::LedRun(const LedOptions &options, Output verboseOutput)
    : options_(options), verboseOutput_(std::move(verboseOutput))
{
}

void LedRun::start()
{
    // A fault in the input before the first command may have finished the run already; then no
    // connection is opened.
    if (finished_)
        return;
    connection_.open(options_.host, options_.port, Clock::now() + options_.timeout);
    moveOn();
}

void LedRun::addCommand(std::uint8_t value)
{
    // Refused before it is counted, so a late command does not raise the total in
    // acknowledgedText().
    if (noMoreCommands_ || finished_)
        return;
    ++commandsGiven_;
    waiting_.push_back(value);
    moveOn();
}

void LedRun::endOfCommands()
{
    noMoreCommands_ = true;
    moveOn();
}

void LedRun::endOfCommandsAtFault(const std::string &cause)
{
    // Only kept for now: finishDelivered() reports it once the earlier commands are acknowledged.
    // If the connection fails before that, the failure is reported instead.
    inputFault_ = cause;
    noMoreCommands_ = true;
    // Nothing to deliver: no reason to wait for the board.
    if (commandsGiven_ == 0) {
        finish(ExitStatus::usage, cause);
        return;
    }
    moveOn();
}

void LedRun::stop(const std::string &why)
{
    if (finished_)
        return;
    // The connection reads the kernel's count one last time as it ends, so
    // that the message tells what the board has at this moment.
    connection_.letGo();
    finish(ExitStatus::lost, why + ": " + acknowledgedText());
}

BoardConnection::Wait LedRun::wait() const
{
    BoardConnection::Wait wait = connection_.wait();
    // Until the connection is established, nextSendAt_ must stay out of the deadline: it starts at
    // the clock's epoch, long past, and would wake the owner again and again with nothing to send.
    // Afterwards the earlier time wins: a connection deadline in 500 ms and a send due in 200 ms
    // give 200 ms.
    if (connection_.state() == State::Established && !waiting_.empty())
        wait.deadline = wait.deadline ? std::min(*wait.deadline, nextSendAt_) : nextSendAt_;
    return wait;
}

void LedRun::advance(std::span<const SocketSystem::Readiness> readiness)
{
    connection_.advance(readiness);
    moveOn();
}

bool LedRun::wantsInput() const
{
    return !finished_ && !noMoreCommands_ && waiting_.size() < mostCommandsWaiting;
}

void LedRun::moveOn()
{
    if (finished_)
        return;
    switch (connection_.state()) {
    case State::Idle:
    case State::LookingUp:
    case State::Connecting:
        return;
    case State::Established:
        established_ = true;
        sendWhenDue();
        if (connection_.state() == State::Established && noMoreCommands_ && waiting_.empty()
            && everyCommandAcknowledged()) {
            closing_ = true;
            connection_.close(closeGrace);
        }
        break;
    case State::Closing:
    case State::Ended:
        break;
    }
    if (connection_.state() != State::Ended)
        return;
    if (closing_)
        finishDelivered();
    else if (!established_ && !boardTookTheConnection(connection_.ending()))
        reportFailedAttempt();
    else
        reportEnding();
}

// One command, then the pause before the next; commands that came during
// the pause wait for its end.
void LedRun::sendWhenDue()
{
    while (connection_.state() == State::Established && !waiting_.empty()
        && Clock::now() >= nextSendAt_) {
        const std::uint8_t value = waiting_.front();
        waiting_.pop_front();
        const Clock::time_point now = Clock::now();
        ++commandsSent_;
        connection_.send(
            LedCommand::encode(value), [this, value, now] { countAcknowledged(value, now); });
        nextSendAt_ = now + options_.pause;
    }
}

void LedRun::countAcknowledged(std::uint8_t value, Clock::time_point sentAt)
{
    ++commandsAcknowledged_;
    if (options_.verbose) {
        const std::chrono::duration<double, std::milli> took = Clock::now() - sentAt;
        char line[64];
        std::snprintf(line, sizeof line, " acknowledged after %.3f ms\n", took.count());
        verboseOutput_(std::string(ledWordOf(value)) + line);
    }
}

bool LedRun::everyCommandAcknowledged() const
{
    return commandsAcknowledged_ == commandsSent_;
}

void LedRun::reportFailedAttempt()
{
    // A name may stand for several addresses: the one tried last is named.
    const std::string &address = connection_.address();
    const std::string at
        = address.empty() || address == options_.host ? "" : " at " + printable(address);
    switch (connection_.ending()) {
    case Ending::NameNotFound:
        // The resolver's words tell a name nobody knows from a lookup that
        // could not be made (no descriptor left, for one).
        finish(ExitStatus::unresolved,
            "the host name could not be resolved (" + connection_.detail() + ")");
        return;
    case Ending::LookupTimedOut:
        finish(ExitStatus::unresolved,
            "the host name could not be resolved within " + secondsText(options_.timeout) + " s");
        return;
    case Ending::Refused:
        finish(ExitStatus::unreachable, "the board refused the connection" + at);
        return;
    case Ending::ConnectTimedOut:
        finish(
            ExitStatus::noAnswer, "no answer within " + secondsText(options_.timeout) + " s" + at);
        return;
    default:
        finish(ExitStatus::unreachable,
            "the address cannot be reached" + at + " (" + connection_.detail() + ")");
        return;
    }
}

// A board that ends the connection after acknowledging the last command
// has everything: that is a success.
void LedRun::reportEnding()
{
    if (waiting_.empty() && everyCommandAcknowledged()) {
        if (noMoreCommands_)
            finishDelivered();
        else
            finish(ExitStatus::lost,
                endingText(connection_) + " before the end of input: " + acknowledgedText());
        return;
    }
    finish(ExitStatus::lost,
        endingText(connection_) + " before every command was acknowledged: " + acknowledgedText());
}

void LedRun::finishDelivered()
{
    if (inputFault_.empty())
        finish(ExitStatus::acknowledged, {});
    else
        finish(ExitStatus::usage, inputFault_);
}

void LedRun::finish(int exitStatus, const std::string &cause)
{
    if (finished_)
        return;
    finished_ = true;
    connection_.letGo();
    exitStatus_ = exitStatus;
    if (!cause.empty())
        message_ = "korvane-led: " + printable(options_.host) + " port "
            + std::to_string(options_.port) + ": " + cause;
}

std::string LedRun::acknowledgedText() const
{
    return std::to_string(commandsAcknowledged_) + " of " + std::to_string(commandsGiven_)
        + " acknowledged";
}
