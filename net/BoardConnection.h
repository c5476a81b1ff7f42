#pragma once

#include "SocketSystem.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class AddressRace;
class NameLookup;

// One TCP connection to the board on the system's own sockets, without a
// toolkit: the name lookup, the connect, the sending of commands, the count
// of what the board acknowledged, and the close. It never blocks and owns
// no thread of its own; its owner drives it from a poll loop (PollLoop.h):
//
//     connection.open(host, port, Clock::now() + answerTime);
//     PollLoop loop;                           // with the owner's own descriptors
//     while (connection.state() != BoardConnection::State::Ended) {
//         loop.wait(connection.wait());
//         connection.advance(loop.connectionReadiness());
//         // ... read state(), bytesAcknowledged(), send() more ...
//     }
//
// advance() may be called at any time, also when only another descriptor of
// the owner's woke the poll; it does what the moment allows. The object is
// used from one thread at a time.
//
// Promises:
// - One deadline, given to open(), covers the name lookup and the connect
//   together; the ending says which of the two ran out.
// - At most one name lookup runs for a connection object, however often
//   open() is called: a lookup given up goes on to its end (the resolver
//   cannot be stopped), and the next open() of the same host takes its
//   answer (see NameLookup).
// - A name with several addresses has them raced (see AddressRace): the
//   first is tried at once, each next one 250 ms after the one before it
//   started or at once when an attempt fails, all within the deadline, and
//   the first the board answers is the connection. An address unanswered
//   is tried afresh every 400 ms, up to three times, so that a lost SYN or
//   SYN-ACK seldom leaves the connection with the long retransmission
//   time-out of a resent SYN. The others are dropped at once, before
//   anything is sent, so that the board has only the one.
// - Every command leaves at once, without waiting for the acknowledgement
//   of the one before (TCP_NODELAY). TCP is a stream: after a loss the
//   kernel may resend several commands in one segment, which no program
//   can prevent, so the board must read commands out of a stream.
// - bytesAcknowledged() counts what the board's TCP stack acknowledged, and
//   stays true after the connection ended in any way, a reset included: a
//   reset never counts unacknowledged bytes as acknowledged.
// - An established connection fails, and is reset so that a board that
//   takes one connection at a time is free again, once the oldest byte not
//   yet acknowledged has waited Policy::unacknowledgedLimit and the board
//   is unheard or takes nothing: the kernel tried the byte again
//   Policy::unansweredRetransmissions times in a row without an answer (a
//   resend, or a probe of a byte that never left this machine), or the
//   board announced a closed window. Whatever the kernel did, the
//   connection fails once the byte has waited Policy::cappedCeiling where
//   the kernel took the cap on its retransmission time-out, and
//   Policy::unacknowledgedCeiling where it did not.
//   A board that froze, a board that stopped reading, and a close whose
//   grace ran out while the board took nothing all end so; a link that
//   loses packets but carries some does not.
// - The next open() to the board after such a reset, or after the idle
//   probes went unanswered, connects from the local port of the connection
//   given up, where the system lets it: a board that missed the reset
//   still holds that connection, and answers the new handshake on it,
//   which makes our side reset it again, now in step with the board.
// - An idle connection is probed (keepalive) and fails when
//   Policy::keepaliveCount probes in a row go unanswered.
// - What the board sends is read into a small fixed buffer and dropped.
// - close() ends the connection cleanly: it drops what the board sent, ends
//   our side after the last byte (a half-close) and waits for the board to
//   end its own, within the grace; it resets only under the rule above.
class BoardConnection {
public:
    using Clock = std::chrono::steady_clock;
    using Descriptor = SocketSystem::Descriptor;

    struct Policy {
        // The board is given up once the oldest unacknowledged byte has
        // waited the limit and the kernel has sent it again this many times
        // in a row without an answer: a board still alive behind a link
        // that loses packets is then unheard only when every one of six
        // tries, or its answer, was lost (at 10 % loss each way, a chance of
        // 5 in 100,000). Where the kernel's time-out is long (a handshake
        // that needed the SYN sent again starts it near 3 s, which the
        // fresh attempts of AddressRace make rare), fewer tries fit,
        // and the ceiling decides, whatever the kernel did: the first where
        // the kernel took the cap below, the second where it did not or
        // where the system does not tell.
        std::chrono::milliseconds unacknowledgedLimit{4500};
        int unansweredRetransmissions = 5;
        std::chrono::milliseconds cappedCeiling{4800};
        std::chrono::milliseconds unacknowledgedCeiling{9500};
        // Idle probes: after this much quiet, then at this interval, and the
        // connection ends when this many in a row go unanswered (about 11 s
        // after the board's last answer).
        std::chrono::seconds keepaliveIdle{1};
        std::chrono::seconds keepaliveInterval{1};
        int keepaliveCount = 10;
        // The longest retransmission time-out, where the kernel lets it be
        // capped (empty: the kernel's own); more retransmissions then fit
        // into the limit above.
        std::optional<std::chrono::milliseconds> retransmissionCap{std::chrono::milliseconds{1000}};
        // How long close() waits for the board to acknowledge our end of
        // the stream, which the kernel then resends at its own pace: five
        // tries on a link of a short round trip.
        std::chrono::milliseconds endAcknowledgementLimit{3500};
    };

    enum class State {
        Idle, // open() was not called
        LookingUp, // the host name is being resolved
        Connecting, // the board has not answered the connect yet
        Established, // send() is taken
        Closing, // close() was called; the connection is ending
        Ended, // see ending(); the socket is closed
    };

    enum class Ending {
        None, // not ended
        Closed, // by close() or letGo()
        NameNotFound, // the resolver found no address (detail(): its words)
        LookupTimedOut, // the deadline came while the name was being resolved
        Refused, // the board refused the connect (at the address that failed last)
        Unreachable, // the address that failed last cannot be reached (detail(): why)
        ConnectTimedOut, // the deadline came while the connect was under way
        ClosedByBoard, // the board ended the established connection
        ResetByBoard, // the board reset the connection
        Unacknowledged, // bytes waited too long, see the Promises; reset by us
        Unanswered, // the system gave up: its idle probes or its resends went unanswered
        Failed, // another fault of the system (detail(): its words)
    };

    // What the owner's poll waits for: readiness of one of the watches
    // (several while addresses race; none at times) or the deadline (none
    // when empty), whichever first.
    struct Wait {
        std::vector<SocketSystem::Watch> watches;
        std::optional<Clock::time_point> deadline;
    };

    BoardConnection();
    explicit BoardConnection(Policy policy);
    // A connection still open is closed as it stands: the kernel delivers
    // what it holds, and nothing else is sent or waited for.
    ~BoardConnection();
    BoardConnection(const BoardConnection &) = delete;
    BoardConnection &operator=(const BoardConnection &) = delete;

    // Drops any earlier attempt (as letGo()) and starts one to the host, an
    // address or a name exactly as the resolver is to read it (see
    // BoardHost.h), which must be established by the deadline. The state is
    // LookingUp, Connecting, or already Ended (an address refused at once).
    // Several addresses of one name are raced within the deadline.
    void open(const std::string &host, std::uint16_t port, Clock::time_point deadline);

    // Called once the board's TCP stack has acknowledged every byte of one
    // send(), from within a call of the connection's (at the latest as it
    // ends), in the order of the sends; never for bytes that the connection
    // ended without.
    using Acknowledged = std::function<void()>;

    // Hands the bytes to the connection, which sends them at once, in order,
    // with nothing added, and keeps what the kernel cannot take yet. Taken
    // only while Established: returns false otherwise, sending nothing. The
    // connection may end during the call (a reset found while sending).
    bool send(std::span<const std::uint8_t> bytes, Acknowledged onAcknowledged = {});

    // Ends an established connection cleanly (state Closing): drops what the
    // board sends, sends what is left, ends our side after it, and waits for
    // the board to end its own. It is Ended, with ending Closed, once the
    // board has acknowledged every byte and either ended its side or the
    // grace, counted from now, has passed and the board has acknowledged
    // our end too, where the system tells: a board that serves one
    // connection at a time is then free for the next, also when our end
    // was lost and the kernel had to send it again. Our end is waited for
    // up to Policy::endAcknowledgementLimit after it left; then it is left
    // to the kernel, which goes on offering it, without a reset.
    // Bytes still unacknowledged after the grace are left to the
    // unacknowledged limit (then a reset). Any other state ends at once, as
    // letGo().
    void close(std::chrono::milliseconds grace);

    // Ends whatever there is at once, with ending Closed: the socket is
    // closed as it stands, with no reset of ours, and the kernel still
    // delivers what it holds (a kernel resets instead where bytes of the
    // board's lie unread).
    void letGo();

    Wait wait() const;
    // Takes what the owner's poll found on wait().watches, in their order
    // (nothing, when something else woke it), and the time, and moves on.
    void advance(std::span<const SocketSystem::Readiness> readiness = {});

    State state() const { return state_; }
    Ending ending() const { return ending_; }
    // The system's or the resolver's words for the ending, where it has any.
    const std::string &detail() const { return detail_; }
    // The numeric address of the connection or, when every attempt failed,
    // of the one that failed last (at the deadline: the one started last);
    // empty until then.
    const std::string &address() const { return address_; }
    // Bytes taken by send() since open().
    std::uint64_t bytesSent() const { return bytesSent_; }
    // Of those, how many the board's TCP stack has acknowledged. Where the
    // system does not tell, the bytes handed to the kernel.
    std::uint64_t bytesAcknowledged() const { return bytesAcknowledged_; }

private:
    // What is unacknowledged, one entry a send.
    struct SentBytes {
        std::uint64_t end; // bytesSent_ after them
        Clock::time_point at;
        Acknowledged onAcknowledged;
    };

    void reset();
    void continueLookup(Clock::time_point now);
    void continueConnect(std::span<const SocketSystem::Readiness> readiness, Clock::time_point now);
    void markEstablished();
    void continueTransfer(SocketSystem::Readiness readiness, Clock::time_point now);
    void readAndDrop(SocketSystem::Readiness readiness);
    void sendUnsent();
    void refreshAcknowledgements(Clock::time_point now);
    bool decisionDue(Clock::time_point now) const;
    bool closeDue(Clock::time_point now) const;
    bool everythingAcknowledged() const;
    bool boardGivenUp(Clock::time_point now);
    std::optional<Clock::time_point> unacknowledgedDeadline() const;
    std::optional<Clock::time_point> unacknowledgedWakeUp() const;
    std::chrono::milliseconds unacknowledgedCeiling() const;
    void handleFailure(SocketSystem::Failure failure);
    void end(Ending ending, bool withReset = false);

    Policy policy_;
    State state_ = State::Idle;
    Ending ending_ = Ending::None;
    std::string detail_;
    std::string address_;
    std::uint16_t port_ = 0;
    Clock::time_point deadline_;
    std::unique_ptr<NameLookup> lookup_; // one for the connection's life: see NameLookup.h
    std::unique_ptr<AddressRace> race_; // while Connecting
    Descriptor socket_ = SocketSystem::noDescriptor;
    bool retransmissionsCapped_ = false;

    // The connection last given up without the board's word, for the next
    // open() to follow up; kept across open().
    struct GivenUp {
        std::string address;
        std::uint16_t port = 0;
        std::uint16_t localPort = 0;
    };
    std::optional<GivenUp> givenUp_;
    void rememberGivenUp();

    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesAcknowledged_ = 0;
    std::optional<std::uint64_t> countAtStart_; // the kernel's count at the handshake
    std::vector<std::uint8_t> unsent_; // taken by send(), not yet by the kernel
    std::deque<SentBytes> unacknowledged_;
    std::chrono::microseconds acknowledgementCheckInterval_{};
    Clock::time_point nextAcknowledgementCheck_;

    bool boardEnded_ = false; // the board ended its side
    bool sendingEnded_ = false; // our side is ended
    Clock::time_point endSentAt_;
    bool endUncapped_ = false; // only our end is left, at the kernel's pace
    Clock::time_point closeDeadline_;
    std::array<std::uint8_t, 16 * 1024> incoming_; // what the board sends, dropped
};
