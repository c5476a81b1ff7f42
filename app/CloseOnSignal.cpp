/*
 * A thread polls the signals' descriptor together with a wakeup channel, through which the
 * destructor ends it. The first signal taken is kept in a process-wide atomic, which outlives the
 * object, and runs the callback on that thread.
 */
#include "CloseOnSignal.h"

#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<int> firstSignal = 0;

} // namespace

CloseOnSignal::CloseOnSignal(std::function<void()> onSignal) : onSignal_(std::move(onSignal))
{
#ifdef Q_OS_UNIX
    signals_.emplace(
        StopSignals::Rules{.hangUp = true, .evenIfIgnored = false, .secondEndsAtOnce = true});
    end_ = SocketSystem::openWakeupChannel();
    if (signals_->descriptor() == SocketSystem::noDescriptor || !end_)
        qFatal("cannot watch the stop signals");
    // Cleared before the thread starts, or a value left by an earlier instance would block the
    // exchange in watch().
    firstSignal = 0;
    watcher_ = std::thread([this] { watch(); });
#endif
}

CloseOnSignal::~CloseOnSignal()
{
    if (!watcher_.joinable())
        return;
    SocketSystem::wake(*end_);
    watcher_.join();
    SocketSystem::closeWakeupChannel(*end_);
}

void CloseOnSignal::watch()
{
    for (;;) {
        SocketSystem::PollSet poll;
        const std::size_t signal = poll.add(signals_->descriptor(), true, false);
        const std::size_t end = poll.add(end_->readEnd, true, false);
        poll.wait(std::nullopt);
        if (poll.readiness(end).readable)
            return;
        if (!poll.readiness(signal).readable)
            continue;
        const std::optional<int> taken = signals_->take();
        int none = 0;
        // Succeeds only while the value is 0: after 15 is stored, a later 2 neither replaces it
        // nor calls onSignal_ again.
        if (taken && firstSignal.compare_exchange_strong(none, *taken))
            onSignal_();
    }
}

int CloseOnSignal::receivedSignal()
{
    return firstSignal;
}

void CloseOnSignal::endAsSignalled(int signal)
{
    if (signal != 0)
        StopSignals::endAs(signal);
}
