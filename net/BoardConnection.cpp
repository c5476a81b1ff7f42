#include "BoardConnection.h"

#include "AddressRace.h"
#include "NameLookup.h"

#include <algorithm>

using namespace std::chrono_literals;
namespace sys = SocketSystem;

namespace {

// Acknowledgements raise no event, so the kernel's count is read: at once
// after a send (a board nearby has often acknowledged by then), then ever
// less often while bytes wait, so that a time measured on a board nearby
// is close and a slow board costs few wake-ups.
constexpr std::chrono::microseconds firstAcknowledgementCheck{250};
constexpr std::chrono::microseconds slowestAcknowledgementCheck{16'000};
constexpr std::chrono::milliseconds endAcknowledgementCheck{20};

} // namespace

BoardConnection::BoardConnection() : BoardConnection(Policy{}) { }

BoardConnection::BoardConnection(Policy policy)
    : policy_(policy), lookup_(std::make_unique<NameLookup>())
{
}

BoardConnection::~BoardConnection()
{
    if (socket_ != sys::noDescriptor)
        sys::closeSocket(socket_);
}

void BoardConnection::reset()
{
    if (socket_ != sys::noDescriptor)
        sys::closeSocket(socket_);
    socket_ = sys::noDescriptor;
    lookup_->drop();
    race_.reset();
    state_ = State::Idle;
    ending_ = Ending::None;
    detail_.clear();
    address_.clear();
    bytesSent_ = 0;
    bytesAcknowledged_ = 0;
    countAtStart_.reset();
    unsent_.clear();
    unacknowledged_.clear();
    boardEnded_ = false;
    sendingEnded_ = false;
}

void BoardConnection::open(const std::string &host, std::uint16_t port, Clock::time_point deadline)
{
    reset();
    port_ = port;
    deadline_ = deadline;
    state_ = State::LookingUp;
    lookup_->start(host, port);
    continueLookup(Clock::now());
}

bool BoardConnection::send(std::span<const std::uint8_t> bytes, Acknowledged onAcknowledged)
{
    if (state_ != State::Established)
        return false;
    const Clock::time_point now = Clock::now();
    unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
    bytesSent_ += bytes.size();
    unacknowledged_.push_back({bytesSent_, now, std::move(onAcknowledged)});
    sendUnsent();
    if (state_ != State::Established)
        return true;
    acknowledgementCheckInterval_ = firstAcknowledgementCheck;
    refreshAcknowledgements(now);
    return true;
}

void BoardConnection::close(std::chrono::milliseconds grace)
{
    if (state_ != State::Established) {
        letGo();
        return;
    }
    state_ = State::Closing;
    closeDeadline_ = Clock::now() + grace;
    advance();
}

void BoardConnection::letGo()
{
    if (state_ == State::Ended || state_ == State::Idle)
        return;
    lookup_->drop();
    end(Ending::Closed);
}

BoardConnection::Wait BoardConnection::wait() const
{
    switch (state_) {
    case State::Idle:
    case State::Ended:
        return {};
    case State::LookingUp:
        return {{{lookup_->descriptor(), true, false}}, deadline_};
    case State::Connecting: {
        const std::optional<Clock::time_point> nextStart = race_->nextStart();
        return {race_->watches(), nextStart ? std::min(*nextStart, deadline_) : deadline_};
    }
    case State::Established:
    case State::Closing:
        break;
    }
    // Once both sides have ended, the socket reports a hang-up at every
    // poll: only the deadlines then move the close on.
    const bool bothEnded = boardEnded_ && sendingEnded_;
    Wait wait{{}, unacknowledgedWakeUp()};
    if (!bothEnded)
        wait.watches.push_back({socket_, !boardEnded_, !unsent_.empty()});
    const auto earliest = [&wait](Clock::time_point moment) {
        wait.deadline = wait.deadline ? std::min(*wait.deadline, moment) : moment;
    };
    if (!unacknowledged_.empty())
        earliest(nextAcknowledgementCheck_);
    // After the grace, the end's acknowledgement is looked for: nothing
    // wakes the poll for it.
    if (state_ == State::Closing && !boardEnded_)
        earliest(std::max(closeDeadline_, Clock::now() + endAcknowledgementCheck));
    return wait;
}

void BoardConnection::advance(std::span<const sys::Readiness> readiness)
{
    const Clock::time_point now = Clock::now();
    switch (state_) {
    case State::LookingUp:
        continueLookup(now);
        return;
    case State::Connecting:
        continueConnect(readiness, now);
        return;
    case State::Established:
    case State::Closing:
        continueTransfer(readiness.empty() ? sys::Readiness{} : readiness.front(), now);
        return;
    case State::Idle:
    case State::Ended:
        return;
    }
}

void BoardConnection::continueLookup(Clock::time_point now)
{
    std::optional<sys::LookupResult> result = lookup_->take();
    if (!result) {
        if (now >= deadline_)
            end(Ending::LookupTimedOut);
        return;
    }
    if (result->addresses.empty()) {
        detail_ = result->error;
        end(Ending::NameNotFound);
        return;
    }
    state_ = State::Connecting;
    race_ = std::make_unique<AddressRace>(std::move(result->addresses),
        sys::SocketPolicy{policy_.keepaliveIdle, policy_.keepaliveInterval, policy_.keepaliveCount,
            policy_.retransmissionCap});
    if (givenUp_ && givenUp_->port == port_)
        race_->connectFrom(givenUp_->address, givenUp_->localPort);
    givenUp_.reset();
    continueConnect({}, now);
}

void BoardConnection::continueConnect(
    std::span<const sys::Readiness> readiness, Clock::time_point now)
{
    race_->advance(readiness, now);
    if (std::optional<AddressRace::Winner> winner = race_->takeWinner()) {
        race_.reset();
        socket_ = winner->socket;
        retransmissionsCapped_ = winner->retransmissionsCapped;
        address_ = std::move(winner->address);
        markEstablished();
        // The board took the connection and threw it away before we looked.
        if (winner->reset)
            handleFailure(winner->reset);
        return;
    }
    if (race_->lost()) {
        address_ = race_->lastFailedAddress();
        detail_ = sys::describe(race_->lastFailure());
        end(sys::isRefused(race_->lastFailure()) ? Ending::Refused : Ending::Unreachable);
        return;
    }
    if (now >= deadline_) {
        race_->giveUp();
        address_ = race_->lastFailedAddress();
        end(Ending::ConnectTimedOut);
    }
}

void BoardConnection::markEstablished()
{
    state_ = State::Established;
    // The count runs from here: Linux counts the handshake as one byte.
    countAtStart_ = sys::acknowledgedBytes(socket_);
}

void BoardConnection::continueTransfer(sys::Readiness readiness, Clock::time_point now)
{
    readAndDrop(readiness);
    if (state_ != State::Ended && boardEnded_)
        if (const sys::Failure failure = sys::pendingError(socket_))
            handleFailure(failure);
    if (state_ == State::Ended)
        return;
    sendUnsent();
    if (state_ == State::Ended)
        return;
    if (state_ == State::Closing && unsent_.empty() && !sendingEnded_) {
        sys::endSending(socket_);
        sendingEnded_ = true;
        endSentAt_ = now;
    }
    if (!unacknowledged_.empty()
        && (now >= nextAcknowledgementCheck_ || boardEnded_ || decisionDue(now)))
        refreshAcknowledgements(now);

    if (boardGivenUp(now)) {
        end(Ending::Unacknowledged, true);
        return;
    }
    if (state_ == State::Established && boardEnded_) {
        end(Ending::ClosedByBoard);
        return;
    }
    if (state_ == State::Closing && sendingEnded_ && everythingAcknowledged() && !endUncapped_) {
        // Only our end is left: it is offered at the kernel's own pace
        // from now on, as it is once the socket is closed, so that the
        // close changes nothing of its resends.
        sys::uncapRetransmissions(socket_);
        endUncapped_ = true;
    }
    if (everythingAcknowledged() && closeDue(now))
        end(Ending::Closed);
}

// One read a wake-up, so that a board that floods cannot hold up the rest.
void BoardConnection::readAndDrop(sys::Readiness readiness)
{
    // Closing reads even without readiness: input left unread when the socket closes can make the
    // kernel send a reset instead of a clean end.
    if (boardEnded_ || !(readiness.readable || readiness.failed || state_ == State::Closing))
        return;
    const sys::Transfer received = sys::receiveSome(socket_, incoming_);
    if (received.endOfStream)
        boardEnded_ = true;
    else if (received.failure)
        handleFailure(received.failure);
}

void BoardConnection::sendUnsent()
{
    while (!unsent_.empty()) {
        const sys::Transfer sent = sys::sendSome(socket_, unsent_);
        if (sent.failure) {
            handleFailure(sent.failure);
            return;
        }
        if (sent.wouldBlock)
            return;
        // The kernel may take only a part: of 10 bytes with 6 taken, the last 4 stay in order, and
        // wait() asks for writability while bytes are left.
        unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(sent.bytes));
    }
}

void BoardConnection::refreshAcknowledgements(Clock::time_point now)
{
    const std::optional<std::uint64_t> count
        = socket_ == sys::noDescriptor ? std::nullopt : sys::acknowledgedBytes(socket_);
    if (count && countAtStart_) {
        const std::uint64_t counted = *count > *countAtStart_ ? *count - *countAtStart_ : 0;
        bytesAcknowledged_ = std::max(bytesAcknowledged_, std::min(counted, bytesSent_));
    } else if (!countAtStart_) {
        bytesAcknowledged_ = bytesSent_ - unsent_.size();
    }
    while (!unacknowledged_.empty() && unacknowledged_.front().end <= bytesAcknowledged_) {
        const Acknowledged onAcknowledged = std::move(unacknowledged_.front().onAcknowledged);
        unacknowledged_.pop_front();
        if (onAcknowledged)
            onAcknowledged();
    }
    nextAcknowledgementCheck_ = now + acknowledgementCheckInterval_;
    acknowledgementCheckInterval_
        = std::min(acknowledgementCheckInterval_ * 2, slowestAcknowledgementCheck);
}

// Whether the limit or the end of a close is to be decided now: each is
// decided on the kernel's count of this moment, not on the last check's,
// which may be up to slowestAcknowledgementCheck old.
bool BoardConnection::decisionDue(Clock::time_point now) const
{
    const auto limit = unacknowledgedDeadline();
    return (limit && now >= *limit) || closeDue(now);
}

// See close().
bool BoardConnection::closeDue(Clock::time_point now) const
{
    if (state_ != State::Closing || !sendingEnded_ || !unsent_.empty())
        return false;
    if (boardEnded_)
        return true;
    if (now < closeDeadline_)
        return false;
    return sys::endAcknowledged(socket_).value_or(true)
        || now >= endSentAt_ + policy_.endAcknowledgementLimit;
}

bool BoardConnection::everythingAcknowledged() const
{
    return unsent_.empty() && unacknowledged_.empty();
}

// The kernel's figures are read before its count, so that an
// acknowledgement that comes between the two reads is counted.
bool BoardConnection::boardGivenUp(Clock::time_point now)
{
    if (const auto limit = unacknowledgedDeadline(); !limit || now < *limit)
        return false;
    const std::optional<sys::Retransmissions> kernel = sys::retransmissions(socket_);
    refreshAcknowledgements(now);
    if (unacknowledged_.empty())
        return false;
    if (now >= unacknowledged_.front().at + unacknowledgedCeiling())
        return true;
    return kernel
        && (kernel->windowClosed || kernel->unanswered >= policy_.unansweredRetransmissions);
}

std::optional<BoardConnection::Clock::time_point> BoardConnection::unacknowledgedDeadline() const
{
    if (unacknowledged_.empty())
        return std::nullopt;
    return unacknowledged_.front().at + policy_.unacknowledgedLimit;
}

// The limit, then the ceiling; between the two, the checks of the count
// wake the connection often enough.
std::optional<BoardConnection::Clock::time_point> BoardConnection::unacknowledgedWakeUp() const
{
    const std::optional<Clock::time_point> limit = unacknowledgedDeadline();
    if (!limit || Clock::now() < *limit)
        return limit;
    return unacknowledged_.front().at + unacknowledgedCeiling();
}

std::chrono::milliseconds BoardConnection::unacknowledgedCeiling() const
{
    return retransmissionsCapped_ ? policy_.cappedCeiling : policy_.unacknowledgedCeiling;
}

void BoardConnection::rememberGivenUp()
{
    if (const std::optional<std::uint16_t> localPort = sys::localPort(socket_))
        givenUp_ = GivenUp{address_, port_, *localPort};
}

void BoardConnection::handleFailure(sys::Failure failure)
{
    refreshAcknowledgements(Clock::now());
    detail_ = sys::describe(failure);
    if (state_ == State::Closing && everythingAcknowledged()) {
        end(Ending::Closed);
    } else if (sys::isReset(failure)) {
        end(Ending::ResetByBoard);
    } else if (sys::isTimedOut(failure)) {
        rememberGivenUp();
        end(Ending::Unanswered);
    } else {
        end(Ending::Failed);
    }
}

// The count is read one last time while the socket is still there.
void BoardConnection::end(Ending ending, bool withReset)
{
    if (socket_ != sys::noDescriptor) {
        if (state_ == State::Established || state_ == State::Closing)
            refreshAcknowledgements(Clock::now());
        if (withReset) {
            rememberGivenUp();
            sys::resetSocket(socket_);
        } else {
            sys::closeSocket(socket_);
        }
        socket_ = sys::noDescriptor;
    }
    lookup_->drop();
    race_.reset();
    unsent_.clear();
    state_ = State::Ended;
    ending_ = ending;
}
