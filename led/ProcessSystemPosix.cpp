#include "ProcessSystem.h"

#include <cerrno>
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

void writeAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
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

InputRead readStandardInput(std::span<char> buffer)
{
    const ssize_t count = ::read(standardInput, buffer.data(), buffer.size());
    if (count > 0)
        return {static_cast<std::size_t>(count), false, false, {}};
    if (count == 0)
        return {0, true, false, {}};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        return {0, false, true, {}};
    return {0, false, false, std::strerror(errno)};
}

void writeStandardOutput(std::string_view text)
{
    writeAll(1, text);
}

void writeStandardError(std::string_view text)
{
    writeAll(2, text);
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
