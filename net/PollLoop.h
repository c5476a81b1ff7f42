#pragma once

#include "BoardConnection.h"
#include "SocketSystem.h"

#include <optional>
#include <span>
#include <vector>

// The poll around a board connection, kept by the connection's owner along
// with the owner's own descriptors (a wake-up channel, standard input, the
// stop signals). Each turn of the owner's loop is one wait, then a look at
// what it found:
//
//     PollLoop loop;
//     const PollLoop::Own wakeups = loop.watch(channel.readEnd);
//     for (;;) {
//         loop.wait(connection.wait());
//         if (loop.readiness(wakeups).readable) ...
//         connection.advance(loop.connectionReadiness());
//     }
//
// Only the owner's descriptors are watched, for reading, across the turns;
// the connection's watches are the ones its wait() gives at each turn.
class PollLoop {
public:
    using Clock = SocketSystem::Clock;
    // One of the owner's descriptors.
    using Own = std::size_t;

    // Watched from the next wait on, while setWatched() leaves it so.
    Own watch(SocketSystem::Descriptor descriptor);
    void setWatched(Own own, bool watched);

    // Until one of the connection's watches or of the owner's descriptors is
    // ready, or the earlier of the connection's deadline and the owner's has
    // come, or a signal arrived. A poll that failed (the system is short of
    // memory) returns a moment later, having found nothing, rather than let
    // the owner spin.
    void wait(const BoardConnection::Wait &connection,
        std::optional<Clock::time_point> ownDeadline = std::nullopt);

    // What the last wait found on one of the owner's descriptors: nothing
    // while it was not watched.
    SocketSystem::Readiness readiness(Own own) const;
    // What the last wait found on the connection's watches, in their order,
    // as BoardConnection::advance() takes them.
    std::span<const SocketSystem::Readiness> connectionReadiness() const { return connection_; }

private:
    struct Descriptor {
        SocketSystem::Descriptor descriptor;
        bool watched;
        SocketSystem::Readiness found;
    };

    std::vector<Descriptor> own_;
    std::vector<SocketSystem::Readiness> connection_;
};
