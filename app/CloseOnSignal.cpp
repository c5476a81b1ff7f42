#include "CloseOnSignal.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler may only write to a pipe and set a lock-free atomic;
// the watcher thread reads the pipe. A 0 on the pipe stops the watcher.
int signalPipe[2] = {-1, -1};
std::atomic<int> firstSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int signal)
{
    int expected = 0;
    firstSignal.compare_exchange_strong(expected, signal);
    const unsigned char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void setAction(int signal, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

bool isIgnored(int signal)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

} // namespace

CloseOnSignal::CloseOnSignal(std::function<void()> onSignal) : onSignal_(std::move(onSignal))
{
    if (::pipe(signalPipe) != 0)
        qFatal("cannot create the signal pipe");
    firstSignal = 0;
    watcher_ = std::thread([this] { watch(); });
    // The handler gives way to the default action as it runs: a second
    // signal of its kind is not caught. A signal ignored from the start
    // stays ignored, as nohup and a shell's background jobs expect.
    for (const int signal : watchedSignals)
        if (!isIgnored(signal))
            setAction(signal, noteSignal, SA_RESTART | SA_RESETHAND);
}

CloseOnSignal::~CloseOnSignal()
{
    for (const int signal : watchedSignals)
        if (!isIgnored(signal))
            setAction(signal, SIG_DFL, 0);
    const unsigned char stop = 0;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &stop, 1);
    watcher_.join();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
}

void CloseOnSignal::watch()
{
    bool told = false;
    for (;;) {
        unsigned char byte = 0;
        const ssize_t read = ::read(signalPipe[0], &byte, 1);
        if (read < 0 && errno == EINTR)
            continue;
        if (read != 1 || byte == 0)
            return;
        if (!told)
            onSignal_();
        told = true;
    }
}

int CloseOnSignal::receivedSignal()
{
    return firstSignal;
}

void CloseOnSignal::endAsSignalled(int signal)
{
    if (signal == 0)
        return;
    setAction(signal, SIG_DFL, 0);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    // Not reached unless the default action is to go on.
    std::_Exit(128 + signal);
}

#else

CloseOnSignal::CloseOnSignal(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) { }
CloseOnSignal::~CloseOnSignal() = default;
void CloseOnSignal::watch() { }
int CloseOnSignal::receivedSignal()
{
    return 0;
}
void CloseOnSignal::endAsSignalled(int) { }

#endif
