/*
 * A pause waits on a condition variable whose predicate is a flag under the mutex, so spurious
 * wake-ups do not end it early.
 */
#include "InterruptiblePause.h"

void InterruptiblePause::pauseFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    interrupted_.wait_for(lock, duration, [this] { return isInterrupted_; });
}

void InterruptiblePause::interrupt()
{
    {
        const std::lock_guard lock(mutex_);
        isInterrupted_ = true;
    }
    interrupted_.notify_all();
}

bool InterruptiblePause::isInterrupted() const
{
    const std::lock_guard lock(mutex_);
    return isInterrupted_;
}
