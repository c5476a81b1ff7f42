#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The window's pause after an LED command: it holds the calling thread and
// runs no events, but ends at once when it is interrupted, and so does
// every pause after that. Another thread may interrupt it.
class InterruptiblePause {
public:
    // Holds the thread for the duration, or until interrupt() is called.
    void pauseFor(std::chrono::milliseconds duration);

    void interrupt();
    bool isInterrupted() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable interrupted_;
    bool isInterrupted_ = false;
};
