#pragma once

#include "BoardConnection.h"
#include "LinkState.h"
#include "PollLoop.h"
#include "SocketSystem.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// The thread of the window's link. The window's waits (the settle time
// after "Connection", the pause after each press) block its thread and run
// no events, so the attempt, the sending and the close go on here, on a
// thread of its own: it runs a BoardConnection in a PollLoop and is woken
// through a wake-up channel for each request.
//
// Requests come from one other thread (the window's), return at once and
// are carried out in the order they were made. A send that no request
// waits ahead of is carried out on the caller's thread, at once: the
// wake-up of the link's thread costs more than the send itself, and a
// press's bytes would wait for it. Each attempt has a number, given by the
// caller and rising; state() tells where the latest one stands, and news
// of an attempt goes to the listener, on the link's thread, at most once
// of each kind. The listener must not call the link back.
class LinkThread {
public:
    using Clock = std::chrono::steady_clock;

    enum class News {
        Established, // the attempt was answered
        Ended, // the attempt failed, or its connection ended
    };
    using Listener = std::function<void(std::uint64_t attempt, News news)>;

    explicit LinkThread(Listener listener);
    // Finishes a close under way, at the latest at its end of grace, and
    // ends everything else at once: the kernel still delivers what it holds.
    ~LinkThread();
    LinkThread(const LinkThread &) = delete;
    LinkThread &operator=(const LinkThread &) = delete;

    // Drops whatever the attempt before left and starts this one, which
    // fails unless the board answers by the deadline; state() is Connecting
    // at once. Raises SocketFailure when the thread cannot be started.
    void open(
        std::string host, std::uint16_t port, std::uint64_t attempt, Clock::time_point deadline);
    // Sends the bytes on the latest attempt's connection, if it is up.
    // May wait for the link's thread to finish a step, never for the
    // network.
    void send(std::span<const std::uint8_t> bytes);
    // Ends the latest attempt. The close takes a number of its own, above
    // that attempt's, as the next attempt would: no news of the attempt
    // closed follows, and state() is Down at once. An established
    // connection is closed cleanly (see BoardConnection::close) until the
    // end of grace, and then let go as it stands.
    void close(std::uint64_t closeNumber, Clock::time_point endOfGrace);

    // Never waits.
    LinkState state() const;

private:
    struct Open {
        std::string host;
        std::uint16_t port;
        std::uint64_t attempt;
        Clock::time_point deadline;
    };
    struct Send {
        std::vector<std::uint8_t> bytes;
    };
    struct Close {
        Clock::time_point endOfGrace;
    };
    struct ShutDown { };
    using Request = std::variant<Open, Send, Close, ShutDown>;

    // Run on the caller's thread.
    void start();
    void post(Request request);
    bool sendAtOnce(std::span<const std::uint8_t> bytes);
    void publish(std::uint64_t attempt, LinkState state);

    // Run on the link's thread.
    void run();
    void carryOut(Open &request);
    void carryOut(Send &request);
    void carryOut(Close &request);
    void carryOut(ShutDown &request);
    void waitForWork(std::unique_lock<std::mutex> &connectionLock);
    void letGoAfterGrace();
    void reportNews();
    void publishIfLatest(LinkState state);

    Listener listener_;

    // Shared between the two threads.
    // The latest attempt's number and its state, in one word, so that the
    // link's thread never overwrites the state of an attempt that a later
    // request replaced.
    std::atomic<std::uint64_t> attemptState_;
    std::mutex requestsMutex_;
    std::vector<Request> requests_;
    std::optional<SocketSystem::WakeupChannel> wakeup_;
    std::thread thread_;
    // Held by the link's thread except while it waits, and by a send on the
    // caller's thread.
    std::mutex connectionMutex_;
    BoardConnection connection_;

    // The link's thread's own.
    PollLoop loop_;
    PollLoop::Own wakeups_ = 0;
    std::uint64_t attempt_ = 0; // the attempt the connection belongs to
    bool newsDue_ = false; // of attempt_, not closed by a request
    bool establishedTold_ = false;
    std::optional<Clock::time_point> endOfGrace_; // of a close under way
    bool shuttingDown_ = false;
};
