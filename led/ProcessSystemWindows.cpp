// korvane-led's standard streams on Windows, with the promises of
// ProcessSystem.h.
//
// select() waits on sockets only, while standard input may be a console, a
// pipe or a file: it reaches the poll through a loopback socket pair, to
// which a thread of ours relays what it reads.
#include "ProcessSystem.h"

// winsock2.h before windows.h, which would otherwise bring the older
// winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

namespace ProcessSystem {

namespace {

bool isOpen(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::string systemWords(DWORD code)
{
    return SocketSystem::describe(SocketSystem::Failure{static_cast<int>(code)});
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// Blocking sends on the relay's end: a slow reader of the poll's end holds
// up the reading of standard input, so that memory stays bounded.
bool sendAll(SocketSystem::Descriptor descriptor, const char *bytes, DWORD size)
{
    const auto socket = static_cast<SOCKET>(descriptor);
    u_long blocking = 0;
    ::ioctlsocket(socket, FIONBIO, &blocking);
    while (size > 0) {
        const int sent = ::send(socket, bytes, static_cast<int>(size), 0);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<DWORD>(sent);
    }
    return true;
}

// Standard input, relayed by a thread of its own into a socket pair; the
// error that ended it, if one did, is told once the relay's end is closed.
class InputRelay {
public:
    // Never destroyed: its thread may still be reading when the program ends.
    static InputRelay &instance()
    {
        static InputRelay *const relay = new InputRelay;
        return *relay;
    }

    SocketSystem::Descriptor descriptor() const { return channel_.readEnd; }

    std::string error()
    {
        const std::lock_guard lock(mutex_);
        return error_;
    }

private:
    InputRelay()
    {
        const std::optional<SocketSystem::WakeupChannel> channel
            = SocketSystem::openWakeupChannel();
        if (!channel) {
            error_ = "no channel for standard input";
            return;
        }
        channel_ = *channel;
        std::thread([this] { relay(); }).detach();
    }

    void relay()
    {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        const bool console = isConsole(input);
        char buffer[4096];
        for (;;) {
            DWORD count = 0;
            ::SetLastError(ERROR_SUCCESS);
            const bool read = ::ReadFile(input, buffer, sizeof buffer, &count, nullptr);
            const DWORD code = ::GetLastError();
            // Ctrl+C cuts a console's read short, with nothing read, and
            // the stop event tells the rest; a console ends only by Ctrl+Z.
            if (console && (code == ERROR_OPERATION_ABORTED || (read && count == 0)))
                continue;
            // A pipe whose writer closed it has ended.
            if (!read && code == ERROR_BROKEN_PIPE)
                break;
            if (!read) {
                const std::lock_guard lock(mutex_);
                error_ = systemWords(code);
                break;
            }
            // The end of a file or a pipe, or Ctrl+Z at the start of a line
            // of a console.
            if (count == 0 || (console && buffer[0] == '\x1a'))
                break;
            if (!sendAll(channel_.writeEnd, buffer, count))
                return;
        }
        ::shutdown(static_cast<SOCKET>(channel_.writeEnd), SD_SEND);
    }

    SocketSystem::WakeupChannel channel_;
    std::mutex mutex_;
    std::string error_;
};

// Windows's text convention on every stream: a line ends in CR LF.
std::string withWindowsLineEnds(std::string_view text)
{
    std::string converted;
    converted.reserve(text.size() + 4);
    for (const char character : text) {
        if (character == '\n')
            converted += '\r';
        converted += character;
    }
    return converted;
}

Written writeAll(DWORD which, std::string_view text)
{
    const HANDLE stream = ::GetStdHandle(which);
    if (!isOpen(stream))
        return {};
    const std::string converted = withWindowsLineEnds(text);
    std::string_view left = converted;
    while (!left.empty()) {
        DWORD written = 0;
        if (!::WriteFile(stream, left.data(), static_cast<DWORD>(left.size()), &written, nullptr)) {
            const DWORD code = ::GetLastError();
            // A pipe whose reader went away, or is going.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA)
                return {};
            return {false, systemWords(code)};
        }
        if (written == 0)
            return {};
        left.remove_prefix(written);
    }
    return {};
}

} // namespace

// A program file's standard handles are whatever its starter gave, or none:
// no socket of ours can take their place, as descriptors can on POSIX.
bool openClosedStandardStreams()
{
    return !isOpen(::GetStdHandle(STD_INPUT_HANDLE));
}

// Windows has no SIGPIPE: a write to a reader that went away fails.
void ignoreBrokenPipes() { }

Descriptor standardInput()
{
    return InputRelay::instance().descriptor();
}

InputRead readStandardInput(std::span<char> buffer)
{
    InputRelay &relay = InputRelay::instance();
    if (relay.descriptor() == SocketSystem::noDescriptor)
        return {0, false, false, relay.error()};
    const SocketSystem::Transfer received = SocketSystem::receiveSome(
        relay.descriptor(), {reinterpret_cast<std::uint8_t *>(buffer.data()), buffer.size()});
    if (received.bytes > 0)
        return {received.bytes, false, false, {}};
    if (received.wouldBlock)
        return {0, false, true, {}};
    if (received.failure)
        return {0, false, false, SocketSystem::describe(received.failure)};
    const std::string error = relay.error();
    return {0, error.empty(), false, error};
}

Written writeStandardOutput(
    std::string_view text, Descriptor, std::optional<SocketSystem::Clock::time_point>)
{
    return writeAll(STD_OUTPUT_HANDLE, text);
}

Written writeStandardError(
    std::string_view text, Descriptor, std::optional<SocketSystem::Clock::time_point>)
{
    return writeAll(STD_ERROR_HANDLE, text);
}

} // namespace ProcessSystem
