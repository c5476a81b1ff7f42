#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may only make system calls such as write() and change
// lock-free atomics: it counts the signal under its kind, then raises the
// counter of an eventfd in semaphore mode, which take() lowers by one. So
// the kinds always hold at least as many signals as the counter tells, and
// the poll finds the descriptor readable while any is left to take. One
// descriptor, so that a program short of them still has its others.
int counter = -1;
std::atomic<unsigned> arrived[std::size(stopSignals)];
static_assert(std::atomic<unsigned>::is_always_lock_free);
std::vector<int> caughtSignals;

extern "C" void noteSignal(int signal)
{
    const int savedErrno = errno;
    for (std::size_t kind = 0; kind < std::size(stopSignals); ++kind)
        if (stopSignals[kind] == signal)
            ++arrived[kind];
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(counter, &one, sizeof one);
    errno = savedErrno;
}

// The first kind that holds a signal, which it gives up; one holds one
// whenever the counter was lowered.
std::optional<int> takeOneArrived()
{
    for (std::size_t kind = 0; kind < std::size(stopSignals); ++kind) {
        unsigned count = arrived[kind].load();
        while (count > 0)
            if (arrived[kind].compare_exchange_weak(count, count - 1))
                return stopSignals[kind];
    }
    return std::nullopt;
}

void setAction(int signal, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, nullptr);
}

bool isIgnored(int signal)
{
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

} // namespace

StopSignals::StopSignals(Rules rules)
{
    counter = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (counter < 0)
        return;
    descriptor_ = counter;
    for (std::atomic<unsigned> &count : arrived)
        count = 0;
    caughtSignals.clear();
    for (const int signal : stopSignals) {
        if ((signal == SIGHUP && !rules.hangUp) || (isIgnored(signal) && !rules.evenIfIgnored))
            continue;
        caughtSignals.push_back(signal);
        // SA_RESETHAND gives way to the default action as the handler runs.
        setAction(signal, noteSignal, SA_RESTART | (rules.secondEndsAtOnce ? SA_RESETHAND : 0));
    }
}

StopSignals::~StopSignals()
{
    if (descriptor_ == SocketSystem::noDescriptor)
        return;
    for (const int signal : caughtSignals)
        setAction(signal, SIG_DFL, 0);
    ::close(counter);
}

std::optional<int> StopSignals::take()
{
    std::uint64_t one = 0;
    ssize_t count = 0;
    do
        count = ::read(descriptor_, &one, sizeof one);
    while (count < 0 && errno == EINTR);
    if (count != sizeof one)
        return std::nullopt;
    return takeOneArrived();
}

std::string StopSignals::name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

void StopSignals::endAs(int signal)
{
    setAction(signal, SIG_DFL, 0);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached: the signal ends the program.
    std::_Exit(128 + signal);
}
