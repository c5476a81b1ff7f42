#pragma once

#include "BoardConnection.h"
#include "LedOptions.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// One run of korvane-led on a board connection: sends the LED commands a
// pause apart, counts which ones the board's TCP stack acknowledged, and
// closes the connection cleanly after the last. It reads nothing that the
// board sends.
//
// Commands may be added before the connection is up and for as long as it
// holds; endOfCommands() says that none follows. The owner drives it like
// the connection itself (wait(), then advance()) until finished(); then
// exitStatus() and, for any status but 0, message() (one line, without its
// end, that names the address, the port and the cause) tell the outcome.
class LedRun {
public:
    // Takes each --verbose line, with its line end.
    using Output = std::function<void(std::string_view)>;

    LedRun(const LedOptions &options, Output verboseOutput);

    void start();
    void addCommand(std::uint8_t value);
    void endOfCommands();
    // As endOfCommands(), for input that went wrong: the commands before the
    // fault are still delivered, then the outcome is a usage error. When
    // nothing came before it, the run ends at once.
    void endOfCommandsAtFault(const std::string &cause);
    // Ends the run at once, saying why and how many commands were
    // acknowledged so far.
    void stop(const std::string &why);

    BoardConnection::Wait wait() const;
    void advance(std::span<const SocketSystem::Readiness> readiness = {});

    // Whether more input is welcome now: not after its end or the run's, nor
    // while many commands already wait for their turn.
    bool wantsInput() const;
    bool finished() const { return finished_; }
    int exitStatus() const { return exitStatus_; }
    const std::string &message() const { return message_; }

private:
    using Clock = BoardConnection::Clock;

    void moveOn();
    void sendWhenDue();
    void countAcknowledged(std::uint8_t value, Clock::time_point sentAt);
    bool everyCommandAcknowledged() const;
    void reportFailedAttempt();
    void reportEnding();
    void finishDelivered();
    void finish(int exitStatus, const std::string &cause);
    std::string acknowledgedText() const;

    LedOptions options_;
    Output verboseOutput_;
    BoardConnection connection_;
    std::deque<std::uint8_t> waiting_;
    Clock::time_point nextSendAt_;
    int commandsGiven_ = 0;
    int commandsSent_ = 0;
    int commandsAcknowledged_ = 0;
    bool established_ = false;
    bool noMoreCommands_ = false;
    bool closing_ = false;
    bool finished_ = false;
    std::string inputFault_;
    int exitStatus_ = 0;
    std::string message_;
};
