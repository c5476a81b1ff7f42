#include "ProcessSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ProcessSystem {

namespace {

// The stop signals that were not ignored when the program started: one
// started with SIGHUP ignored (nohup) or in a shell's background (SIGINT
// ignored) keeps ignoring it.
sigset_t stopSignalSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&signals, signal);
    }
    return signals;
}

// In pieces that a pipe with room takes whole, each once poll() finds room,
// so that no write blocks past a stop signal or the deadline.
Written writeAll(int descriptor, std::string_view text, Descriptor stopSignals,
    std::optional<SocketSystem::Clock::time_point> deadline)
{
    while (!text.empty()) {
        SocketSystem::PollSet poll;
        const std::size_t stream = poll.add(descriptor, false, true);
        const std::size_t stop = poll.add(stopSignals, true, false);
        poll.wait(deadline);
        if (poll.readiness(stop).readable)
            return {true, {}};
        const SocketSystem::Readiness room = poll.readiness(stream);
        if (!room.writable && !room.failed) {
            if (deadline && SocketSystem::Clock::now() >= *deadline)
                return {true, {}};
            continue;
        }
        const ssize_t written
            = ::write(descriptor, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (written < 0 && errno == EPIPE)
            return {};
        if (written < 0)
            return {false, std::strerror(errno)};
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

bool openClosedStandardStreams()
{
    bool inputWasClosed = false;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        inputWasClosed = inputWasClosed || descriptor == 0;
        // open() takes the lowest free descriptor: this one.
        if (::open("/dev/null", O_RDWR) != descriptor)
            std::_Exit(127);
    }
    return inputWasClosed;
}

void ignoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

Descriptor standardInput()
{
    return 0;
}

InputRead readStandardInput(std::span<char> buffer)
{
    const ssize_t count = ::read(0, buffer.data(), buffer.size());
    if (count > 0)
        return {static_cast<std::size_t>(count), false, false, {}};
    if (count == 0)
        return {0, true, false, {}};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        return {0, false, true, {}};
    return {0, false, false, std::strerror(errno)};
}

Written writeStandardOutput(std::string_view text, Descriptor stopSignals,
    std::optional<SocketSystem::Clock::time_point> deadline)
{
    return writeAll(1, text, stopSignals, deadline);
}

Written writeStandardError(std::string_view text, Descriptor stopSignals,
    std::optional<SocketSystem::Clock::time_point> deadline)
{
    return writeAll(2, text, stopSignals, deadline);
}

StopSignals::StopSignals()
{
    const sigset_t signals = stopSignalSet();
    // Blocked before any thread starts, so that every thread leaves them
    // to the descriptor.
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    descriptor_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor the signals keep their default actions.
    if (descriptor_ < 0)
        ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

StopSignals::~StopSignals()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::optional<int> StopSignals::take()
{
    signalfd_siginfo info = {};
    const ssize_t count = ::read(descriptor_, &info, sizeof info);
    if (count != sizeof info)
        return std::nullopt;
    return static_cast<int>(info.ssi_signo);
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
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal);
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    // Not reached: the signal ends the program once it is unblocked.
    std::_Exit(128 + signal);
}

} // namespace ProcessSystem
