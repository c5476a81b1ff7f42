#include "AddressRace.h"

#include <ranges>

namespace sys = SocketSystem;

AddressRace::AddressRace(std::vector<sys::Address> addresses, sys::SocketPolicy policy)
    : addresses_(std::move(addresses)), policy_(policy), freshAttempts_(addresses_.size(), 0)
{
}

AddressRace::~AddressRace()
{
    for (const Attempt &attempt : attempts_)
        sys::closeSocket(attempt.socket);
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

void AddressRace::takeOutcomes(std::span<const sys::Readiness> readiness, Clock::time_point now)
{
    std::vector<Attempt> stillWaiting;
    std::vector<Answer> answers;
    for (std::size_t index = 0; index < attempts_.size(); ++index) {
        const Attempt &attempt = attempts_[index];
        const sys::Readiness found = index < readiness.size() ? readiness[index] : sys::Readiness{};
        if (!(found.writable || found.failed)) {
            stillWaiting.push_back(attempt);
            continue;
        }
        const sys::Failure failure = sys::connectOutcome(attempt.socket);
        if ((!failure && found.writable) || sys::isReset(failure)) {
            answers.push_back({attempt, failure});
        } else if (failure) {
            fail(attempt.socket, attempt.address, failure);
            nextStart_ = now;
        } else {
            stillWaiting.push_back(attempt);
        }
    }
    if (!answers.empty())
        takeTheFirstAnswer(answers, stillWaiting);
    attempts_ = std::move(stillWaiting);
}

// A board takes connections in the order their handshakes end, and one
// that serves one at a time resets those after the first. So of several
// attempts answered since the last poll (a busy machine may look late),
// the one answered first wins: a connection up before one the board
// reset, then the longest since the board's answer, then the one started
// first (answers are in that order). The others wait to be dropped.
void AddressRace::takeTheFirstAnswer(
    const std::vector<Answer> &answers, std::vector<Attempt> &others)
{
    const auto rank = [](const Answer &answer) {
        const std::optional<std::chrono::milliseconds> since
            = sys::sinceLastAcknowledgement(answer.attempt.socket);
        return std::pair{!answer.failure, since.value_or(std::chrono::milliseconds{0})};
    };
    const Answer *first = &answers.front();
    auto firstRank = rank(*first);
    for (const Answer &answer : answers | std::views::drop(1))
        if (const auto answerRank = rank(answer); answerRank > firstRank) {
            first = &answer;
            firstRank = answerRank;
        }
    for (const Answer &answer : answers)
        if (&answer != first)
            others.push_back(answer.attempt);
    sys::keepAlive(first->attempt.socket, policy_);
    winner_ = Winner{first->attempt.socket, addresses_[first->attempt.address].text, first->failure,
        first->attempt.retransmissionsCapped};
    won_ = true;
}

void AddressRace::startDueAttempts(Clock::time_point now)
{
    while (nextAddress_ < addresses_.size() && (!nextStart_ || now >= *nextStart_)) {
        if (startAttempt(nextAddress_++, now))
            nextStart_ = now + nextAttemptDelay;
        else
            nextStart_ = now;
    }
    startFreshAttempts(now);
}

void AddressRace::startFreshAttempts(Clock::time_point now)
{
    for (std::size_t address = 0; address < nextAddress_; ++address) {
        const std::optional<Clock::time_point> due = freshAttemptDue(address);
        if (due && now >= *due) {
            ++freshAttempts_[address];
            startAttempt(address, now);
        }
    }
}

// Due freshAttemptInterval after the newest attempt to the address still
// under way; none once the address failed or had its fresh attempts.
std::optional<AddressRace::Clock::time_point> AddressRace::freshAttemptDue(
    std::size_t address) const
{
    if (freshAttempts_[address] >= freshAttemptsPerAddress)
        return std::nullopt;
    std::optional<Clock::time_point> newest;
    for (const Attempt &attempt : attempts_)
        if (attempt.address == address && (!newest || attempt.started > *newest))
            newest = attempt.started;
    if (!newest)
        return std::nullopt;
    return *newest + freshAttemptInterval;
}

bool AddressRace::startAttempt(std::size_t address, Clock::time_point now)
{
    const sys::Address &target = addresses_[address];
    const sys::NewSocket opened = sys::openStreamSocket(target, policy_);
    if (opened.failure) {
        fail(sys::noDescriptor, address, opened.failure);
        return false;
    }
    // The first attempt to that address only. Where the port is taken by
    // now, the system picks one as usual.
    if (localPort_ && localPort_->address == target.text) {
        sys::bindLocalPort(opened.descriptor, target, localPort_->port);
        localPort_.reset();
    }
    if (const sys::Failure failure = sys::startConnect(opened.descriptor, target)) {
        fail(opened.descriptor, address, failure);
        return false;
    }
    attempts_.push_back({opened.descriptor, address, now, opened.retransmissionsCapped});
    return true;
}

void AddressRace::fail(Descriptor socket, std::size_t address, sys::Failure failure)
{
    if (socket != sys::noDescriptor)
        sys::closeSocket(socket);
    lastFailedAddress_ = addresses_[address].text;
    lastFailure_ = failure;
}

void AddressRace::dropTheOthers()
{
    for (const Attempt &attempt : attempts_)
        sys::closeSocket(attempt.socket);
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
    if (won_)
        return std::nullopt;
    std::optional<Clock::time_point> next;
    if (nextAddress_ < addresses_.size())
        next = nextStart_;
    for (std::size_t address = 0; address < nextAddress_; ++address)
        if (const std::optional<Clock::time_point> due = freshAttemptDue(address))
            next = next ? std::min(*next, *due) : *due;
    return next;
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
        fail(attempt.socket, attempt.address, {});
    attempts_.clear();
    nextAddress_ = addresses_.size();
}
