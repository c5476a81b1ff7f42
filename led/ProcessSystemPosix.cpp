#include "ProcessSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ProcessSystem {

namespace {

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

} // namespace ProcessSystem
