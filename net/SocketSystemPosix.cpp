#include "SocketSystem.h"

#include "SocketLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/tcp.h> // struct tcp_info with tcpi_bytes_acked, which glibc's lacks
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SocketSystem {

namespace {

// Caps the retransmission time-out; newer kernels than Debian 12's know it.
constexpr int tcpRtoMaxMs = 44;
// The kernel's own cap, which a closed socket goes back to.
constexpr int kernelRtoMaxMs = 120'000;
// Connection states in tcpi_state, which <linux/tcp.h> does not name.
enum KernelTcpState { finWait2 = 5, timeWait = 6, closed = 7 };

const sockaddr *socketAddress(const Address &address)
{
    return reinterpret_cast<const sockaddr *>(address.raw.data());
}

bool setOption(Descriptor socket, int level, int option, int value)
{
    return ::setsockopt(socket, level, option, &value, sizeof value) == 0;
}

// Reads errno, so it must run right after the failed call, before another call can overwrite it.
Failure lastFailure()
{
    return Failure{errno};
}

// The kernel's figures of the connection (TCP_INFO), where it gives at
// least the first bytes needed: older kernels give fewer fields.
std::optional<tcp_info> kernelFigures(Descriptor socket, std::size_t needed)
{
    tcp_info info = {};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < needed)
        return std::nullopt;
    return info;
}

} // namespace

void Lookup::startSockets() { }

// glibc calls a name unknown also when it could not open its own files
// (/etc/hosts, the name server's socket) for want of descriptors: that
// want is then the fault to tell.
std::string Lookup::failureText(int status)
{
    const int error = errno;
    if (status == EAI_SYSTEM || error == EMFILE || error == ENFILE)
        return std::strerror(error);
    return ::gai_strerror(status);
}

std::string describe(Failure failure)
{
    return std::strerror(failure.code);
}

bool isRefused(Failure failure)
{
    return failure.code == ECONNREFUSED;
}

bool isReset(Failure failure)
{
    // EPIPE comes from sending on a connection that is already shut down; sendSome() gets it as an
    // error because it suppresses SIGPIPE.
    return failure.code == ECONNRESET || failure.code == EPIPE;
}

bool isTimedOut(Failure failure)
{
    return failure.code == ETIMEDOUT;
}

NewSocket openStreamSocket(const Address &address, const SocketPolicy &policy)
{
    const Descriptor socket
        = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0)
        return {noDescriptor, lastFailure()};
    // Each command leaves at once, without waiting for the acknowledgement
    // of the one before. A resend after a loss may still join several in
    // one segment: TCP is a stream.
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    // More retransmissions fit into the connection's own deadline. Debian
    // 12's kernel refuses the option; there the kernel's own cap holds.
    const bool capped = policy.retransmissionCap
        && setOption(
            socket, IPPROTO_TCP, tcpRtoMaxMs, static_cast<int>(policy.retransmissionCap->count()));
    return {socket, {}, capped};
}

// An idle connection is probed every second after one quiet second, and
// ends when ten probes in a row go unanswered. No TCP_USER_TIMEOUT: it
// would override the count, and the connection decides itself when
// unacknowledged bytes have waited too long.
void keepAlive(Descriptor socket, const SocketPolicy &policy)
{
    setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(policy.keepaliveIdle.count()));
    setOption(
        socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(policy.keepaliveInterval.count()));
    setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, policy.keepaliveCount);
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
}

bool bindLocalPort(Descriptor socket, const Address &address, std::uint16_t port)
{
    sockaddr_storage local = {};
    local.ss_family = static_cast<sa_family_t>(address.family);
    if (address.family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(local).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in &>(local).sin_port = htons(port);
    const socklen_t size = address.family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return ::bind(socket, reinterpret_cast<const sockaddr *>(&local), size) == 0;
}

std::optional<std::uint16_t> localPort(Descriptor socket)
{
    sockaddr_storage local = {};
    socklen_t size = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return std::nullopt;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(local).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(local).sin_port);
}

Failure startConnect(Descriptor socket, const Address &address)
{
    // A non-blocking connect normally returns EINPROGRESS, so an empty Failure means started, not
    // connected. The socket becomes writable when the attempt ends, and connectOutcome() then
    // tells success from failure.
    if (::connect(socket, socketAddress(address), static_cast<socklen_t>(address.raw.size())) == 0
        || errno == EINPROGRESS)
        return {};
    return lastFailure();
}

Failure connectOutcome(Descriptor socket)
{
    return pendingError(socket);
}

Transfer sendSome(Descriptor socket, std::span<const std::uint8_t> bytes)
{
    for (;;) {
        // May take fewer bytes than offered, so the caller must keep the rest. MSG_NOSIGNAL
        // prevents a broken connection from ending the process with SIGPIPE.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return {static_cast<std::size_t>(sent), false, false, {}};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {0, true, false, {}};
        return {0, false, false, lastFailure()};
    }
}

Transfer receiveSome(Descriptor socket, std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received > 0)
            return {static_cast<std::size_t>(received), false, false, {}};
        // Zero means the other side has finished sending. An empty buffer would also give zero and
        // pass for that end, so the buffer must have room.
        if (received == 0)
            return {0, false, true, {}};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {0, true, false, {}};
        return {0, false, false, lastFailure()};
    }
}

Failure pendingError(Descriptor socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it: a second call reports code 0 unless a new error has come
    // up.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return lastFailure();
    return Failure{error};
}

std::optional<std::uint64_t> acknowledgedBytes(Descriptor socket)
{
    const std::optional<tcp_info> info = kernelFigures(
        socket, offsetof(tcp_info, tcpi_bytes_acked) + sizeof(tcp_info::tcpi_bytes_acked));
    if (!info)
        return std::nullopt;
    return info->tcpi_bytes_acked;
}

// Nothing in flight is no closed window: a segment that never left this
// machine (a local firewall, a full queue) is not in flight either. The
// kernel tries such a segment again on its probe timer, at the pace of its
// resends, and counts those tries apart (tcpi_probes); a board that answers
// the probes of a closed window resets that count each time. Only the
// window that the board announced says that it takes nothing; kernels that
// do not tell it leave such a board to the connection's ceiling.
std::optional<Retransmissions> retransmissions(Descriptor socket)
{
    const auto unanswered
        = [](const tcp_info &info) { return std::max(info.tcpi_retransmits, info.tcpi_probes); };
    if (const std::optional<tcp_info> info
        = kernelFigures(socket, offsetof(tcp_info, tcpi_snd_wnd) + sizeof(tcp_info::tcpi_snd_wnd)))
        return Retransmissions{unanswered(*info), info->tcpi_snd_wnd == 0};
    if (const std::optional<tcp_info> info
        = kernelFigures(socket, offsetof(tcp_info, tcpi_probes) + sizeof(tcp_info::tcpi_probes)))
        return Retransmissions{unanswered(*info), false};
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> sinceLastAcknowledgement(Descriptor socket)
{
    const std::optional<tcp_info> info = kernelFigures(
        socket, offsetof(tcp_info, tcpi_last_ack_recv) + sizeof(tcp_info::tcpi_last_ack_recv));
    if (!info)
        return std::nullopt;
    return std::chrono::milliseconds{info->tcpi_last_ack_recv};
}

void endSending(Descriptor socket)
{
    ::shutdown(socket, SHUT_WR);
}

std::optional<bool> endAcknowledged(Descriptor socket)
{
    const std::optional<tcp_info> info
        = kernelFigures(socket, offsetof(tcp_info, tcpi_state) + sizeof(tcp_info::tcpi_state));
    if (!info)
        return std::nullopt;
    // The states after our FIN's acknowledgement, the socket's end included.
    return info->tcpi_state == finWait2 || info->tcpi_state == timeWait
        || info->tcpi_state == closed;
}

// With the connection's cap, the kernel would give up a closed socket
// whose end the peer has not acknowledged as soon as its time-out reaches
// the cap (1.7 s after the end was sent): a peer that lost the end, and
// takes one connection at a time, would stay busy for good.
void uncapRetransmissions(Descriptor socket)
{
    setOption(socket, IPPROTO_TCP, tcpRtoMaxMs, kernelRtoMaxMs);
}

void closeSocket(Descriptor socket)
{
    uncapRetransmissions(socket);
    ::close(socket);
}

void resetSocket(Descriptor socket)
{
    // Lingering switched on with a time of zero makes close() drop unsent data and send a reset
    // instead of the orderly end.
    const linger abortive = {1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(socket);
}

// An eventfd: one descriptor, a counter that wake() raises and
// takeWakeups() empties.
std::optional<WakeupChannel> openWakeupChannel()
{
    const int counter = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (counter < 0)
        return std::nullopt;
    // Both ends are the same descriptor, which is why closeWakeupChannel() compares them before
    // closing the second.
    return WakeupChannel{counter, counter};
}

void wake(const WakeupChannel &channel)
{
    const std::uint64_t one = 1;
    // An eventfd takes exactly eight bytes. If the counter is full, the write fails with EAGAIN
    // and the loop ends; the channel is readable then anyway, so no wake-up is lost.
    while (::write(channel.writeEnd, &one, sizeof one) < 0 && errno == EINTR) { }
}

void takeWakeups(const WakeupChannel &channel)
{
    std::uint64_t count = 0;
    // One read returns the whole counter and sets it to zero, so three wakes need one read. An
    // empty counter gives EAGAIN, which ends the loop.
    while (::read(channel.readEnd, &count, sizeof count) < 0 && errno == EINTR) { }
}

void closeWakeupChannel(const WakeupChannel &channel)
{
    ::close(channel.readEnd);
    if (channel.writeEnd != channel.readEnd)
        ::close(channel.writeEnd);
}

std::size_t PollSet::add(Descriptor descriptor, bool readable, bool writable)
{
    const short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    entries_.push_back({descriptor, events, 0});
    return entries_.size() - 1;
}

bool PollSet::wait(std::optional<Clock::time_point> deadline)
{
    std::vector<pollfd> polled;
    polled.reserve(entries_.size());
    for (const Entry &entry : entries_)
        polled.push_back({entry.descriptor, entry.events, 0});
    timespec timeout = {};
    if (deadline) {
        // A deadline already past becomes zero, a look without waiting. With 1.25 s left, tv_sec
        // is 1 and tv_nsec 250000000.
        const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = seconds.count();
        timeout.tv_nsec
            = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
    }
    const int ready = ::ppoll(polled.data(), polled.size(), deadline ? &timeout : nullptr, nullptr);
    // Overwrites every entry, so no result of an earlier wait survives a time-out or failure.
    for (std::size_t index = 0; index < entries_.size(); ++index)
        entries_[index].found = ready > 0 ? polled[index].revents : 0;
    // A signal counts as a successful wait with nothing ready, possibly before the deadline, so
    // callers must check the time themselves.
    return ready >= 0 || errno == EINTR;
}

Readiness PollSet::readiness(std::size_t index) const
{
    // The index is the one add() returned; at() throws for one out of range. A hang-up counts as
    // readable as well as failed, so a reader still fetches the remaining bytes and the end.
    const short found = entries_.at(index).found;
    return {(found & (POLLIN | POLLHUP)) != 0, (found & POLLOUT) != 0,
        (found & (POLLERR | POLLHUP | POLLNVAL)) != 0};
}

} // namespace SocketSystem
