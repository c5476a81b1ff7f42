/*
 * Polls the owner's descriptors and the connection's as one list, then copies the findings out,
 * since the poll set lasts for a single wait. An Own is a position in own_, which only grows, so
 * it stays valid.
 */
#include "PollLoop.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

PollLoop::Own PollLoop::watch(SocketSystem::Descriptor descriptor)
{
    own_.push_back({descriptor, true, {}});
    return own_.size() - 1;
}

void PollLoop::setWatched(Own own, bool watched)
{
    own_.at(own).watched = watched;
}

void PollLoop::wait(
    const BoardConnection::Wait &connection, std::optional<Clock::time_point> ownDeadline)
{
    // The owner's first, at the indexes of own_; a descriptor that is not
    // watched stays in its place as none.
    SocketSystem::PollSet poll;
    for (const Descriptor &own : own_)
        poll.add(own.watched ? own.descriptor : SocketSystem::noDescriptor, true, false);
    const std::size_t firstWatch = poll.add(connection.watches);
    std::optional<Clock::time_point> deadline = connection.deadline;
    // With one deadline given, that one counts; with neither, the wait has no time limit.
    if (ownDeadline)
        deadline = deadline ? std::min(*deadline, *ownDeadline) : *ownDeadline;
    const bool polled = poll.wait(deadline);
    for (std::size_t own = 0; own < own_.size(); ++own)
        own_[own].found = poll.readiness(own);
    // This replaces the vector, so a span from connectionReadiness() must not be used past the
    // next wait.
    connection_ = poll.readiness(firstWatch, connection.watches.size());
    if (!polled)
        std::this_thread::sleep_for(1ms);
}

SocketSystem::Readiness PollLoop::readiness(Own own) const
{
    return own_.at(own).found;
}
