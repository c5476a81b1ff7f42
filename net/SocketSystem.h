#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The thin layer between the board connection and the operating system's
// sockets: every system call of the engine is made in its system's source
// file (SocketSystemPosix.cpp; SocketSystemWinsock.cpp on Windows), but for
// the name lookup's, which are the same on both and are made in
// SocketLookup.cpp. Another system needs only another such file. Nothing here keeps state of
// its own, but for what Windows needs once a process (Winsock's start, the
// thread that ends a wait at its deadline).
namespace SocketSystem {

using Clock = std::chrono::steady_clock;

// A socket, or the reading end of a wake-up channel.
#ifdef _WIN32
using Descriptor = std::uintptr_t; // a Winsock SOCKET
inline constexpr Descriptor noDescriptor = ~Descriptor{0}; // INVALID_SOCKET
#else
using Descriptor = int;
inline constexpr Descriptor noDescriptor = -1;
#endif

// One resolved address of the board, ready for connect().
struct Address {
    std::vector<std::byte> raw; // the system's own socket address
    int family = 0;
    std::string text; // numeric, as a user writes it: "127.0.0.1", "::1"
};

// What a finished lookup found: addresses, or the resolver's reason.
struct LookupResult {
    std::vector<Address> addresses;
    std::string error; // empty when addresses were found
};

// An address written as digits resolves at once, without a name server;
// empty for anything else.
std::optional<LookupResult> resolveNumeric(const std::string &host, std::uint16_t port);
// Asks the system's resolver, and may block for as long as it takes.
LookupResult resolve(const std::string &host, std::uint16_t port);

// The outcome of a system call that may fail: 0, or the system's error.
struct Failure {
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

// The system's words for an error code.
std::string describe(Failure failure);
bool isRefused(Failure failure);
bool isReset(Failure failure);
bool isTimedOut(Failure failure);

// The board connection's socket policy, applied to a fresh socket before
// it connects, the idle probes once it is the connection; see
// BoardConnection.h for what each setting is for.
struct SocketPolicy {
    std::chrono::seconds keepaliveIdle;
    std::chrono::seconds keepaliveInterval;
    int keepaliveCount;
    // Empty: the kernel's own cap.
    std::optional<std::chrono::milliseconds> retransmissionCap;
};

// A non-blocking TCP socket with the policy set, or the reason there is none.
struct NewSocket {
    Descriptor descriptor = noDescriptor;
    Failure failure;
    // The kernel took the policy's cap on the retransmission time-out.
    bool retransmissionsCapped = false;
};
NewSocket openStreamSocket(const Address &address, const SocketPolicy &policy);
// Starts the policy's idle probes, on the connection once it is the one:
// not before, so that until then the last acknowledgement is the answer to
// the SYN (see sinceLastAcknowledgement()).
void keepAlive(Descriptor socket, const SocketPolicy &policy);

// Before the connect: the local port to connect from, on any local address
// of the family; false where the system refuses it (the socket is then
// as before).
bool bindLocalPort(Descriptor socket, const Address &address, std::uint16_t port);
// The local port of a bound or connected socket.
std::optional<std::uint16_t> localPort(Descriptor socket);

// Starts a connect: true when it is under way or done, otherwise the failure.
Failure startConnect(Descriptor socket, const Address &address);
// Once the socket is writable: how the connect ended.
Failure connectOutcome(Descriptor socket);

// What one non-blocking transfer did: bytes moved, or it would block, or
// the end of the stream (receive only), or a failure.
struct Transfer {
    std::size_t bytes = 0;
    bool wouldBlock = false;
    bool endOfStream = false;
    Failure failure;
};
Transfer sendSome(Descriptor socket, std::span<const std::uint8_t> bytes);
Transfer receiveSome(Descriptor socket, std::span<std::uint8_t> buffer);

// The error the socket holds, as after a reset or the end of its probes.
Failure pendingError(Descriptor socket);

// How many bytes the peer has acknowledged since the socket was made, as
// the kernel counts them (a count, not a sequence number: Linux counts the
// handshake as one byte, Windows does not, and a count taken at the start
// allows for either); this stays true after a reset or a time-out. Empty
// where the system does not tell.
std::optional<std::uint64_t> acknowledgedBytes(Descriptor socket);

// How the kernel fares with the bytes it was given and has not yet seen
// acknowledged, as far as the system tells.
struct Retransmissions {
    // Times in a row that the kernel tried the oldest of them again without
    // an acknowledgement coming back: resent it on its timer or, while none
    // is in flight, probed with it.
    int unanswered = 0;
    // The peer announced a window of 0: it is there, and takes nothing.
    bool windowClosed = false;
};
std::optional<Retransmissions> retransmissions(Descriptor socket);

// How long ago the peer's last acknowledgement came, to the millisecond or
// the kernel's tick; on a connection just made, that is its answer to the
// SYN. Empty where the system does not tell.
std::optional<std::chrono::milliseconds> sinceLastAcknowledgement(Descriptor socket);

// Ends the sending side after what is queued (a half-close).
void endSending(Descriptor socket);
// Whether the peer acknowledged the end of our stream; empty where the
// system does not tell.
std::optional<bool> endAcknowledged(Descriptor socket);
// Gives the retransmission time-out the kernel's own cap back: what is
// still to be acknowledged is then offered at the kernel's own pace.
void uncapRetransmissions(Descriptor socket);
// Closes; the kernel still delivers what it holds, and keeps offering the
// end of the stream, at its own pace (not the connection's capped one).
void closeSocket(Descriptor socket);
// Closes with a reset, so that the peer lets go of the connection at once.
void resetSocket(Descriptor socket);

// A channel on which another thread wakes a poll: the poll waits for the
// reading end to become readable; wake() is called with the writing end.
// The two ends may be one descriptor.
struct WakeupChannel {
    Descriptor readEnd = noDescriptor;
    Descriptor writeEnd = noDescriptor;
};
std::optional<WakeupChannel> openWakeupChannel();
void wake(const WakeupChannel &channel);
// Takes every wake-up that came so far: the reading end is no longer
// readable until the next wake().
void takeWakeups(const WakeupChannel &channel);
void closeWakeupChannel(const WakeupChannel &channel);

// What poll found on one descriptor.
struct Readiness {
    bool readable = false;
    bool writable = false;
    bool failed = false; // an error or hang-up is pending
};

// One descriptor a poll is to wait on, and for what.
struct Watch {
    Descriptor descriptor = noDescriptor;
    bool readable = false;
    bool writable = false;
};

// The descriptors one poll() waits on.
class PollSet {
public:
    // Returns the entry's index for readiness().
    std::size_t add(Descriptor descriptor, bool readable, bool writable);
    // Adds each in turn; returns the index of the first.
    std::size_t add(std::span<const Watch> watches)
    {
        const std::size_t first = entries_.size();
        for (const Watch &watch : watches)
            add(watch.descriptor, watch.readable, watch.writable);
        return first;
    }
    // Until one entry is ready, or the deadline (none: no limit) has come, or
    // a signal arrived. Returns false on an error of the poll itself.
    bool wait(std::optional<Clock::time_point> deadline);
    Readiness readiness(std::size_t index) const;
    // Of count entries from first on, in their order.
    std::vector<Readiness> readiness(std::size_t first, std::size_t count) const
    {
        std::vector<Readiness> found;
        for (std::size_t index = first; index < first + count; ++index)
            found.push_back(readiness(index));
        return found;
    }

private:
    struct Entry {
        Descriptor descriptor;
        short events;
        short found;
    };
    std::vector<Entry> entries_;
};

} // namespace SocketSystem
