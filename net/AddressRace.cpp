#include "AddressRace.h"

namespace sys = SocketSystem;

AddressRace::AddressRace(std::vector<sys::Address> addresses, sys::SocketPolicy policy)
    : addresses_(std::move(addresses)), policy_(policy)
{
}

AddressRace::~AddressRace()
{
    for (const Attempt &attempt : attempts_)
        sys::resetSocket(attempt.socket);
    if (winner_)
        sys::closeSocket(winner_->socket);
}

void AddressRace::connectFrom(std::string address, std::uint16_t localPort)
{
    localPort_ = LocalPort{std::move(address), localPort};
}

void AddressRace::advance(std::span<const sys::Readiness> readiness, Clock::time_point now)
{
    if (won_)
        return;
    takeOutcomes(readiness, now);
    if (winner_)
        dropTheOthers();
    else
        startDueAttempts(now);
}

// When several attempts were answered since the last poll, the one that
// started first wins.
void AddressRace::takeOutcomes(std::span<const sys::Readiness> readiness, Clock::time_point now)
{
    std::vector<Attempt> stillWaiting;
    for (std::size_t index = 0; index < attempts_.size(); ++index) {
        const Attempt &attempt = attempts_[index];
        const sys::Readiness found = index < readiness.size() ? readiness[index] : sys::Readiness{};
        if (won_ || !(found.writable || found.failed)) {
            stillWaiting.push_back(attempt);
            continue;
        }
        const sys::Failure failure = sys::connectOutcome(attempt.socket);
        if ((!failure && found.writable) || sys::isReset(failure)) {
            winner_
                = Winner{attempt.socket, attempt.address, failure, attempt.retransmissionsCapped};
            won_ = true;
        } else if (failure) {
            fail(attempt, failure);
            nextStart_ = now;
        } else {
            stillWaiting.push_back(attempt);
        }
    }
    attempts_ = std::move(stillWaiting);
}

void AddressRace::startDueAttempts(Clock::time_point now)
{
    while (nextAddress_ < addresses_.size() && (!nextStart_ || now >= *nextStart_)) {
        if (startAttempt(addresses_[nextAddress_++]))
            nextStart_ = now + nextAttemptDelay;
        else
            nextStart_ = now;
    }
}

bool AddressRace::startAttempt(const sys::Address &address)
{
    const sys::NewSocket opened = sys::openStreamSocket(address, policy_);
    if (opened.failure) {
        fail({sys::noDescriptor, address.text}, opened.failure);
        return false;
    }
    // Where the port is taken by now, the system picks one as usual.
    if (localPort_ && localPort_->address == address.text)
        sys::bindLocalPort(opened.descriptor, address, localPort_->port);
    if (const sys::Failure failure = sys::startConnect(opened.descriptor, address)) {
        fail({opened.descriptor, address.text}, failure);
        return false;
    }
    attempts_.push_back({opened.descriptor, address.text, opened.retransmissionsCapped});
    return true;
}

void AddressRace::fail(const Attempt &attempt, sys::Failure failure)
{
    if (attempt.socket != sys::noDescriptor)
        sys::closeSocket(attempt.socket);
    lastFailedAddress_ = attempt.address;
    lastFailure_ = failure;
}

void AddressRace::dropTheOthers()
{
    for (const Attempt &attempt : attempts_)
        sys::resetSocket(attempt.socket);
    attempts_.clear();
}

std::vector<sys::Watch> AddressRace::watches() const
{
    std::vector<sys::Watch> watches;
    for (const Attempt &attempt : attempts_)
        watches.push_back({attempt.socket, false, true});
    return watches;
}

std::optional<AddressRace::Clock::time_point> AddressRace::nextStart() const
{
    if (won_ || nextAddress_ >= addresses_.size())
        return std::nullopt;
    return nextStart_;
}

std::optional<AddressRace::Winner> AddressRace::takeWinner()
{
    std::optional<Winner> taken = std::move(winner_);
    winner_.reset();
    return taken;
}

bool AddressRace::lost() const
{
    return !won_ && attempts_.empty() && nextAddress_ >= addresses_.size();
}

void AddressRace::giveUp()
{
    for (const Attempt &attempt : attempts_)
        fail(attempt, {});
    attempts_.clear();
    nextAddress_ = addresses_.size();
}
