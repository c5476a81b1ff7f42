#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A board stand-in on 127.0.0.1 that reads on a thread of its own, so it
// goes on reading while the window's thread is held in a pause. It reads
// the newest connection that arrived and keeps every byte, from all of
// them in turn, with the moment it arrived.
class ThreadedPeer {
public:
    using Clock = std::chrono::steady_clock;

    ThreadedPeer();
    ~ThreadedPeer();
    ThreadedPeer(const ThreadedPeer &) = delete;
    ThreadedPeer &operator=(const ThreadedPeer &) = delete;

    quint16 port() const { return port_; }
    QByteArray received() const;
    // The moment the byte at that index arrived.
    Clock::time_point arrivalOf(qsizetype index) const;
    // Waits until at least count bytes have arrived; false after the timeout.
    bool waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const;
    // Waits until the client has ended the connection; false after the
    // timeout. Then endedAt() tells when the peer saw it end.
    bool waitForEnd(std::chrono::milliseconds timeout) const;
    Clock::time_point endedAt() const;

private:
    void serve(std::promise<quint16> &listening);
    void keep(const QByteArray &bytes);
    void markEnded();

    quint16 port_ = 0;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    QByteArray received_;
    std::vector<Clock::time_point> arrivals_;
    std::optional<Clock::time_point> endedAt_;
    std::thread thread_;
};
