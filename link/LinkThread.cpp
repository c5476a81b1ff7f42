#include "LinkThread.h"

#include <algorithm>
#include <system_error>

using namespace std::chrono_literals;

namespace {

// The attempt's number and its state share one atomic word.
constexpr int stateBits = 2;
constexpr std::uint64_t stateMask = (std::uint64_t{1} << stateBits) - 1;

std::uint64_t packed(std::uint64_t attempt, LinkState state)
{
    return attempt << stateBits | static_cast<std::uint64_t>(state);
}

std::uint64_t attemptOf(std::uint64_t word)
{
    return word >> stateBits;
}

LinkState stateOf(std::uint64_t word)
{
    return static_cast<LinkState>(word & stateMask);
}

} // namespace

LinkThread::LinkThread(Listener listener)
    : listener_(std::move(listener)), attemptState_(packed(0, LinkState::Idle))
{
}

LinkThread::~LinkThread()
{
    if (thread_.joinable()) {
        post(ShutDown{});
        thread_.join();
    }
    if (wakeup_)
        SocketSystem::closeWakeupChannel(*wakeup_);
}

void LinkThread::open(
    std::string host, std::uint16_t port, std::uint64_t attempt, Clock::time_point deadline)
{
    publish(attempt, LinkState::Connecting);
    try {
        start();
    } catch (const SocketFailure &) {
        publish(attempt, LinkState::Down);
        throw;
    }
    post(Open{std::move(host), port, attempt, deadline});
}

void LinkThread::send(std::span<const std::uint8_t> bytes)
{
    if (thread_.joinable() && !sendAtOnce(bytes))
        post(Send{{bytes.begin(), bytes.end()}});
}

void LinkThread::close(std::uint64_t closeNumber, Clock::time_point endOfGrace)
{
    publish(closeNumber, LinkState::Down);
    if (thread_.joinable())
        post(Close{endOfGrace});
}

LinkState LinkThread::state() const
{
    return stateOf(attemptState_.load());
}

// The thread (why there is one: see LinkThread.h) starts with the first
// attempt: a window that never connects has none.
void LinkThread::start()
{
    if (thread_.joinable())
        return;
    if (!wakeup_)
        wakeup_ = SocketSystem::openWakeupChannel();
    if (!wakeup_)
        throw SocketFailure("no wake-up channel for the link's thread");
    try {
        thread_ = std::thread(&LinkThread::run, this);
    } catch (const std::system_error &error) {
        throw SocketFailure(std::string("no thread for the link: ") + error.what());
    }
}

void LinkThread::post(Request request)
{
    {
        const std::lock_guard lock(requestsMutex_);
        requests_.push_back(std::move(request));
    }
    SocketSystem::wake(*wakeup_);
}

// Not while requests wait, which go first. Then the link's thread is woken
// to wait for the bytes' acknowledgement: the bytes are on their way by then.
bool LinkThread::sendAtOnce(std::span<const std::uint8_t> bytes)
{
    {
        const std::lock_guard connectionLock(connectionMutex_);
        {
            const std::lock_guard requestsLock(requestsMutex_);
            if (!requests_.empty())
                return false;
        }
        connection_.send(bytes);
    }
    SocketSystem::wake(*wakeup_);
    return true;
}

void LinkThread::publish(std::uint64_t attempt, LinkState state)
{
    attemptState_.store(packed(attempt, state));
}

void LinkThread::run()
{
    wakeups_ = loop_.watch(wakeup_->readEnd);
    std::vector<Request> requests;
    std::unique_lock connectionLock(connectionMutex_);
    for (;;) {
        {
            const std::lock_guard lock(requestsMutex_);
            requests.swap(requests_);
        }
        for (Request &request : requests)
            std::visit([this](auto &taken) { carryOut(taken); }, request);
        requests.clear();
        letGoAfterGrace();
        reportNews();
        if (shuttingDown_ && connection_.state() != BoardConnection::State::Closing) {
            connection_.letGo();
            return;
        }
        waitForWork(connectionLock);
    }
}

void LinkThread::carryOut(Open &request)
{
    connection_.open(request.host, request.port, request.deadline);
    attempt_ = request.attempt;
    newsDue_ = true;
    establishedTold_ = false;
    endOfGrace_.reset();
}

void LinkThread::carryOut(Send &request)
{
    connection_.send(request.bytes);
}

void LinkThread::carryOut(Close &request)
{
    newsDue_ = false;
    const auto grace = std::max(
        0ms, std::chrono::ceil<std::chrono::milliseconds>(request.endOfGrace - Clock::now()));
    connection_.close(grace);
    endOfGrace_ = request.endOfGrace;
}

void LinkThread::carryOut(ShutDown &)
{
    shuttingDown_ = true;
}

// Until a request, the connection's next event or its next deadline, or
// the end of a close's grace, whichever comes first. The connection is
// left to a send on the caller's thread meanwhile.
void LinkThread::waitForWork(std::unique_lock<std::mutex> &connectionLock)
{
    const BoardConnection::Wait wait = connection_.wait();
    connectionLock.unlock();
    loop_.wait(wait, endOfGrace_);
    if (loop_.readiness(wakeups_).readable)
        SocketSystem::takeWakeups(*wakeup_);
    connectionLock.lock();
    connection_.advance(loop_.connectionReadiness());
}

// A close waits no longer than its grace: then what the kernel holds is
// left to it, and what it has not taken yet is lost.
void LinkThread::letGoAfterGrace()
{
    if (!endOfGrace_)
        return;
    if (connection_.state() == BoardConnection::State::Closing && Clock::now() >= *endOfGrace_)
        connection_.letGo();
    if (connection_.state() != BoardConnection::State::Closing)
        endOfGrace_.reset();
}

void LinkThread::reportNews()
{
    if (!newsDue_)
        return;
    switch (connection_.state()) {
    case BoardConnection::State::Established:
        if (!establishedTold_) {
            establishedTold_ = true;
            publishIfLatest(LinkState::Established);
            listener_(attempt_, News::Established);
        }
        return;
    case BoardConnection::State::Ended:
        newsDue_ = false;
        publishIfLatest(LinkState::Down);
        listener_(attempt_, News::Ended);
        return;
    default:
        return;
    }
}

// A request made meanwhile has the last word: the state of a later attempt
// is never overwritten with news of this one.
void LinkThread::publishIfLatest(LinkState state)
{
    std::uint64_t word = attemptState_.load();
    while (attemptOf(word) == attempt_
        && !attemptState_.compare_exchange_weak(word, packed(attempt_, state))) { }
}
