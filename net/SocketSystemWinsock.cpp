// The socket layer on Windows: Winsock 2, where it differs from the POSIX
// calls of SocketSystemPosix.cpp, with the same promises.
#include "SocketSystem.h"

#include "SocketLookup.h"

// In this order: winsock2.h before windows.h and before the headers that
// build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace SocketSystem {

namespace {

// Winsock must be started once in a process before its first call; it is
// never stopped, so that no socket outlives it.
void startWinsock()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

const sockaddr *socketAddress(const Address &address)
{
    return reinterpret_cast<const sockaddr *>(address.raw.data());
}

SOCKET handle(Descriptor socket)
{
    return static_cast<SOCKET>(socket);
}

bool setOption(Descriptor socket, int level, int option, int value)
{
    return ::setsockopt(
               handle(socket), level, option, reinterpret_cast<const char *>(&value), sizeof value)
        == 0;
}

Failure lastFailure()
{
    return Failure{::WSAGetLastError()};
}

// A stream socket that no child process inherits, not yet non-blocking.
SOCKET openSocket(int family)
{
    return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

bool makeNonBlocking(SOCKET socket)
{
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

} // namespace

void Lookup::startSockets()
{
    startWinsock();
}

// Winsock's getaddrinfo() returns a Winsock error code.
std::string Lookup::failureText(int status)
{
    return describe(Failure{status});
}

std::string describe(Failure failure)
{
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(failure.code), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string words = length > 0 ? std::string(text, length) : std::string();
    ::LocalFree(text);
    // The system's text ends in a full stop and a line end.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(failure.code) : words;
}

bool isRefused(Failure failure)
{
    return failure.code == WSAECONNREFUSED;
}

bool isReset(Failure failure)
{
    return failure.code == WSAECONNRESET;
}

// Windows ends a connection whose probes or retransmissions go unanswered
// with any of these.
bool isTimedOut(Failure failure)
{
    return failure.code == WSAETIMEDOUT || failure.code == WSAENETRESET
        || failure.code == WSAECONNABORTED;
}

NewSocket openStreamSocket(const Address &address, const SocketPolicy &)
{
    startWinsock();
    const SOCKET socket = openSocket(address.family);
    if (socket == INVALID_SOCKET)
        return {noDescriptor, lastFailure()};
    if (!makeNonBlocking(socket)) {
        const Failure failure = lastFailure();
        ::closesocket(socket);
        return {noDescriptor, failure};
    }
    const auto descriptor = static_cast<Descriptor>(socket);
    // Each command leaves at once, without waiting for the acknowledgement
    // of the one before. A resend after a loss may still join several in
    // one segment: TCP is a stream.
    setOption(descriptor, IPPROTO_TCP, TCP_NODELAY, 1);
    // Urgent data stays in the stream, where it is read and dropped, so
    // that select() reports only a failed connect as an exception.
    setOption(descriptor, SOL_SOCKET, SO_OOBINLINE, 1);
    // Windows lets no retransmission time-out be capped (TCP_MAXRT bounds
    // them all together): there its own schedule holds.
    return {descriptor, {}};
}

// Probes after the idle time, then at the interval. Windows sends ten
// probes before it gives up, as the policy asks; where the count can be
// set (TCP_KEEPCNT, Windows 10 1703 and later) it is set anyway.
void keepAlive(Descriptor socket, const SocketPolicy &policy)
{
    tcp_keepalive values = {};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(policy.keepaliveIdle).count());
    values.keepaliveinterval = static_cast<ULONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(policy.keepaliveInterval).count());
    DWORD returned = 0;
    ::WSAIoctl(handle(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
        nullptr, nullptr);
    constexpr int tcpKeepCount = 16; // TCP_KEEPCNT, which MinGW's headers lack
    setOption(socket, IPPROTO_TCP, tcpKeepCount, policy.keepaliveCount);
}

bool bindLocalPort(Descriptor socket, const Address &address, std::uint16_t port)
{
    sockaddr_storage local = {};
    local.ss_family = static_cast<ADDRESS_FAMILY>(address.family);
    if (address.family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(local).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in &>(local).sin_port = htons(port);
    const int size = address.family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return ::bind(handle(socket), reinterpret_cast<const sockaddr *>(&local), size) == 0;
}

std::optional<std::uint16_t> localPort(Descriptor socket)
{
    sockaddr_storage local = {};
    int size = sizeof local;
    if (::getsockname(handle(socket), reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return std::nullopt;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(local).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(local).sin_port);
}

Failure startConnect(Descriptor socket, const Address &address)
{
    if (::connect(handle(socket), socketAddress(address), static_cast<int>(address.raw.size())) == 0
        || ::WSAGetLastError() == WSAEWOULDBLOCK)
        return {};
    return lastFailure();
}

Failure connectOutcome(Descriptor socket)
{
    return pendingError(socket);
}

Transfer sendSome(Descriptor socket, std::span<const std::uint8_t> bytes)
{
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int sent = ::send(handle(socket), reinterpret_cast<const char *>(bytes.data()), size, 0);
    if (sent >= 0)
        return {static_cast<std::size_t>(sent), false, false, {}};
    if (::WSAGetLastError() == WSAEWOULDBLOCK)
        return {0, true, false, {}};
    return {0, false, false, lastFailure()};
}

Transfer receiveSome(Descriptor socket, std::span<std::uint8_t> buffer)
{
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    const int received = ::recv(handle(socket), reinterpret_cast<char *>(buffer.data()), size, 0);
    if (received > 0)
        return {static_cast<std::size_t>(received), false, false, {}};
    if (received == 0)
        return {0, false, true, {}};
    if (::WSAGetLastError() == WSAEWOULDBLOCK)
        return {0, true, false, {}};
    return {0, false, false, lastFailure()};
}

Failure pendingError(Descriptor socket)
{
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size)
        != 0)
        return lastFailure();
    return Failure{error};
}

// SIO_TCP_INFO (Windows 10 1703 and later; Wine 8 does not implement it)
// counts the data bytes sent, retransmissions included, those of them
// retransmitted, and those in flight, that is sent and not yet
// acknowledged: what is left is what the board acknowledged. The handshake
// is no part of it, which the caller's count from the start allows for.
std::optional<std::uint64_t> acknowledgedBytes(Descriptor socket)
{
    DWORD version = 0;
    TCP_INFO_v0 info = {};
    DWORD returned = 0;
    if (::WSAIoctl(handle(socket), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
            &returned, nullptr, nullptr)
            != 0
        || returned < sizeof info)
        return std::nullopt;
    const std::uint64_t notAcknowledged
        = std::uint64_t{info.BytesRetrans} + std::uint64_t{info.BytesInFlight};
    return info.BytesOut > notAcknowledged ? info.BytesOut - notAcknowledged : 0;
}

// Windows counts the bytes retransmitted and the time-outs over the whole
// connection, never how many retransmissions in a row went unanswered.
std::optional<Retransmissions> retransmissions(Descriptor)
{
    return std::nullopt;
}

// SIO_TCP_INFO tells no time of the last acknowledgement.
std::optional<std::chrono::milliseconds> sinceLastAcknowledgement(Descriptor)
{
    return std::nullopt;
}

void endSending(Descriptor socket)
{
    ::shutdown(handle(socket), SD_SEND);
}

// Windows tells no connection's state.
std::optional<bool> endAcknowledged(Descriptor)
{
    return std::nullopt;
}

// Windows lets no time-out be capped in the first place.
void uncapRetransmissions(Descriptor) { }

void closeSocket(Descriptor socket)
{
    ::closesocket(handle(socket));
}

void resetSocket(Descriptor socket)
{
    const linger abortive = {1, 0};
    ::setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive),
        sizeof abortive);
    ::closesocket(handle(socket));
}

// Windows has no pipe that select() can wait on: the channel is a pair of
// connected sockets on loopback. The listener takes one connection, and
// only the one whose far end is our own connecting socket.
std::optional<WakeupChannel> openWakeupChannel()
{
    startWinsock();
    const SOCKET listener = openSocket(AF_INET);
    if (listener == INVALID_SOCKET)
        return std::nullopt;
    setOption(static_cast<Descriptor>(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    sockaddr_in loopback = {};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof loopback;
    SOCKET writeEnd = INVALID_SOCKET;
    SOCKET readEnd = INVALID_SOCKET;
    const auto *address = reinterpret_cast<sockaddr *>(&loopback);
    if (::bind(listener, address, size) == 0 && ::listen(listener, 1) == 0
        && ::getsockname(listener, reinterpret_cast<sockaddr *>(&loopback), &size) == 0) {
        writeEnd = openSocket(AF_INET);
        if (writeEnd != INVALID_SOCKET && ::connect(writeEnd, address, size) == 0)
            readEnd = ::accept(listener, nullptr, nullptr);
    }
    ::closesocket(listener);
    sockaddr_in ours = {};
    sockaddr_in theirs = {};
    int oursSize = sizeof ours;
    int theirsSize = sizeof theirs;
    const bool paired = readEnd != INVALID_SOCKET
        && ::getsockname(writeEnd, reinterpret_cast<sockaddr *>(&ours), &oursSize) == 0
        && ::getpeername(readEnd, reinterpret_cast<sockaddr *>(&theirs), &theirsSize) == 0
        && ours.sin_port == theirs.sin_port && ours.sin_addr.s_addr == theirs.sin_addr.s_addr
        && makeNonBlocking(readEnd) && makeNonBlocking(writeEnd);
    if (!paired) {
        if (writeEnd != INVALID_SOCKET)
            ::closesocket(writeEnd);
        if (readEnd != INVALID_SOCKET)
            ::closesocket(readEnd);
        return std::nullopt;
    }
    return WakeupChannel{static_cast<Descriptor>(readEnd), static_cast<Descriptor>(writeEnd)};
}

void wake(const WakeupChannel &channel)
{
    const char byte = 1;
    ::send(handle(channel.writeEnd), &byte, 1, 0);
}

// The reading end does not block, so this ends once the channel is empty.
void takeWakeups(const WakeupChannel &channel)
{
    std::uint8_t wakeups[256];
    while (receiveSome(channel.readEnd, wakeups).bytes > 0) { }
}

void closeWakeupChannel(const WakeupChannel &channel)
{
    ::closesocket(handle(channel.readEnd));
    ::closesocket(handle(channel.writeEnd));
}

namespace {

// Ends a select() at its deadline from a thread of its own, through a
// wake-up channel that the select() waits on too, so that no select() of
// ours has a time-out: Wine 8's server fails an assertion of its own
// (complete_async_poll) and leaves its programs hanging when a poll's
// time-out and an event of its socket meet, as they do on a loaded
// machine. Never destroyed: its thread waits until the program ends.
class DeadlineWaker {
public:
    static DeadlineWaker &instance()
    {
        static DeadlineWaker *const waker = new DeadlineWaker;
        return *waker;
    }

    // noDescriptor when the waker could not be made.
    Descriptor descriptor() const { return channel_.readEnd; }

    void arm(Clock::time_point deadline)
    {
        const std::lock_guard lock(mutex_);
        deadline_ = deadline;
        armed_ = true;
        changed_.notify_one();
    }

    // After this, no wake-up of the last deadline is left in the channel.
    void disarm()
    {
        const std::lock_guard lock(mutex_);
        armed_ = false;
        std::uint8_t wakeups[16];
        while (receiveSome(channel_.readEnd, wakeups).bytes > 0) { }
    }

private:
    DeadlineWaker()
    {
        if (const std::optional<WakeupChannel> channel = openWakeupChannel()) {
            channel_ = *channel;
            std::thread([this] { run(); }).detach();
        }
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!armed_)
                changed_.wait(lock);
            else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_
                && Clock::now() >= deadline_) {
                armed_ = false;
                wake(channel_);
            }
        }
    }

    WakeupChannel channel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_;
    bool armed_ = false;
};

} // namespace

std::size_t PollSet::add(Descriptor descriptor, bool readable, bool writable)
{
    const short events = static_cast<short>((readable ? 1 : 0) | (writable ? 2 : 0));
    entries_.push_back({descriptor, events, 0});
    return entries_.size() - 1;
}

// select(), not WSAPoll(): WSAPoll() before Windows 10 2004 never reports a
// connect that failed. A failed connect is an exception; a closed or reset
// connection is readable, as with poll(). The deadline is the waker's.
bool PollSet::wait(std::optional<Clock::time_point> deadline)
{
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    bool any = false;
    for (const Entry &entry : entries_) {
        if (entry.descriptor == noDescriptor || readable.fd_count == FD_SETSIZE)
            continue;
        if (entry.events & 1)
            FD_SET(handle(entry.descriptor), &readable);
        if (entry.events & 2)
            FD_SET(handle(entry.descriptor), &writable);
        FD_SET(handle(entry.descriptor), &failed);
        any = true;
    }
    int ready = 0;
    DeadlineWaker &waker = DeadlineWaker::instance();
    if (deadline && Clock::now() >= *deadline) {
        // A look without waiting, which needs no time-out of the server's.
        timeval now = {};
        if (any)
            ready = ::select(0, &readable, &writable, &failed, &now);
    } else if (deadline && waker.descriptor() != noDescriptor) {
        FD_SET(handle(waker.descriptor()), &readable);
        waker.arm(*deadline);
        ready = ::select(0, &readable, &writable, &failed, nullptr);
        waker.disarm();
    } else if (deadline) {
        // Without the waker, the system's own time-out: whole milliseconds,
        // rounded up, so that the wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeval timeout = {};
        timeout.tv_sec = static_cast<long>(left.count() / 1000);
        timeout.tv_usec = static_cast<long>(left.count() % 1000 * 1000);
        if (any)
            ready = ::select(0, &readable, &writable, &failed, &timeout);
        else
            ::Sleep(static_cast<DWORD>(left.count()));
    } else if (any) {
        ready = ::select(0, &readable, &writable, &failed, nullptr);
    } else {
        ::Sleep(INFINITE); // nothing to wait for, as poll() with no entries
    }
    for (Entry &entry : entries_) {
        entry.found = 0;
        if (ready <= 0 || entry.descriptor == noDescriptor)
            continue;
        const SOCKET socket = handle(entry.descriptor);
        entry.found = static_cast<short>((FD_ISSET(socket, &readable) ? 1 : 0)
            | (FD_ISSET(socket, &writable) ? 2 : 0) | (FD_ISSET(socket, &failed) ? 4 : 0));
    }
    return ready != SOCKET_ERROR;
}

Readiness PollSet::readiness(std::size_t index) const
{
    const short found = entries_.at(index).found;
    return {(found & 1) != 0, (found & 2) != 0, (found & 4) != 0};
}

} // namespace SocketSystem
