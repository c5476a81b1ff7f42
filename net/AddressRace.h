#pragma once

#include "SocketSystem.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The connects to the addresses of one name, raced as Happy Eyeballs
// (RFC 8305) races them, so that an address that never answers costs the
// others no more than a moment: the first address is tried at once, each
// next one nextAttemptDelay after the one before it started, or at once
// when an attempt fails. The first attempt the board answers wins (see
// takeTheFirstAnswer() for several answered at once), and its idle probes
// start then.
//
// An address still unanswered is also tried again, from a new socket,
// every freshAttemptInterval, up to freshAttemptsPerAddress times. The
// kernel sends an unanswered SYN again after a second, and a connection
// whose handshake needed that leaves its retransmission time-out near 3 s
// (there was no round trip to measure, or the board's timestamp measured
// one from the first SYN), so that only two or three tries of a command
// fit into the time before the board is given up. A fresh attempt shortly
// before that resend is answered first, with a time-out of the link's own,
// unless its SYN or the answer is lost too.
//
// There is never more than one connection to the board: every other
// attempt is closed as soon as one wins, before any byte. One still
// waiting for its answer never gets one (our side resets the handshake the
// board answers later); one the board had already taken is ended cleanly,
// which the kernel sends again until the board has it, so that a board
// that serves one connection at a time and took that one first is freed
// soon, and never kept busy for good as by a reset that was lost.
//
// It never blocks; its owner polls watches() until nextStart() and hands
// what the poll found to advance().
class AddressRace {
public:
    using Clock = SocketSystem::Clock;
    using Descriptor = SocketSystem::Descriptor;

    static constexpr std::chrono::milliseconds nextAttemptDelay{250};
    static constexpr std::chrono::milliseconds freshAttemptInterval{400};
    static constexpr int freshAttemptsPerAddress = 3;

    struct Winner {
        Descriptor socket = SocketSystem::noDescriptor; // now the caller's
        std::string address;
        // A reset found at once: the board took the connection and threw
        // it away before we looked. Empty for a connection that is up.
        SocketSystem::Failure reset;
        // The kernel took the policy's cap on the retransmission time-out.
        bool retransmissionsCapped = false;
    };

    AddressRace(std::vector<SocketSystem::Address> addresses, SocketSystem::SocketPolicy policy);
    // Closes every attempt still under way.
    ~AddressRace();
    AddressRace(const AddressRace &) = delete;
    AddressRace &operator=(const AddressRace &) = delete;

    // Before the first advance(): the attempt to the address connects from
    // that local port, where the system lets it (see BoardConnection.h).
    void connectFrom(std::string address, std::uint16_t localPort);

    // Takes what the owner's poll found on watches(), in their order (none
    // when something else woke the poll), and starts what is due by now.
    // The first call starts the first address.
    void advance(std::span<const SocketSystem::Readiness> readiness, Clock::time_point now);

    // The attempts under way, each waited on for writability.
    std::vector<SocketSystem::Watch> watches() const;
    // When the next attempt is to start, while one is left: to the next
    // address, or a fresh one to an address still unanswered.
    std::optional<Clock::time_point> nextStart() const;

    // The winner, once there is one; taken once.
    std::optional<Winner> takeWinner();
    // Whether every address failed: no attempt won, none is under way and
    // none is left to start.
    bool lost() const;
    // The attempts under way fail as they stand (the deadline came), the
    // one started last last.
    void giveUp();

    // The address whose attempt failed last, and how; empty before one did.
    const std::string &lastFailedAddress() const { return lastFailedAddress_; }
    SocketSystem::Failure lastFailure() const { return lastFailure_; }

private:
    struct Attempt {
        Descriptor socket;
        std::size_t address; // in addresses_
        Clock::time_point started;
        bool retransmissionsCapped = false;
    };
    struct Answer {
        Attempt attempt;
        SocketSystem::Failure failure; // a reset, or none
    };
    struct LocalPort {
        std::string address;
        std::uint16_t port;
    };

    void takeOutcomes(std::span<const SocketSystem::Readiness> readiness, Clock::time_point now);
    void takeTheFirstAnswer(const std::vector<Answer> &answers, std::vector<Attempt> &others);
    void startDueAttempts(Clock::time_point now);
    void startFreshAttempts(Clock::time_point now);
    std::optional<Clock::time_point> freshAttemptDue(std::size_t address) const;
    bool startAttempt(std::size_t address, Clock::time_point now);
    void fail(Descriptor socket, std::size_t address, SocketSystem::Failure failure);
    void dropTheOthers();

    std::vector<SocketSystem::Address> addresses_;
    SocketSystem::SocketPolicy policy_;
    std::optional<LocalPort> localPort_;
    std::size_t nextAddress_ = 0;
    std::vector<int> freshAttempts_; // started, for each address
    std::optional<Clock::time_point> nextStart_; // empty before the first
    std::vector<Attempt> attempts_; // under way, in the order they started
    bool won_ = false;
    std::optional<Winner> winner_; // until taken
    std::string lastFailedAddress_;
    SocketSystem::Failure lastFailure_;
};
