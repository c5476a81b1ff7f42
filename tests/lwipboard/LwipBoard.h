#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

// The board on lwIP, the TCP stack of small Ethernet boards: the program
// lwip_board, on a TAP device that this process makes inside its own
// loopback-only network namespace. The board is 10.77.0.2/24 and this side
// 10.77.0.1; the TAP is its only other end, never bridged or routed, and it
// goes with the namespace. Its MTU is 576, as Debian's lwIP overflows its
// buffers on longer frames.
//
// The board serves one connection at a time (a second one is accepted and
// reset) and tells what its stack delivered, segment by segment.
class LwipBoard {
public:
    using Clock = std::chrono::steady_clock;

    enum class Behaviour {
        Reads, // takes every command as it comes
        NeverReads, // takes nothing, so that its receive window closes
        FreezesAfter, // after the commands: no ACK, no reset, ever (power lost)
        RebootsAfter, // after the commands: a fresh stack that knows no connection
        ClosesAfter, // after the commands: closes the connection
    };

    // The new data of one segment, as the board's stack delivered it.
    struct Segment {
        int connection; // counted from 1, the turned-away ones included
        Clock::time_point at;
        QByteArray bytes;
    };

    // For the behaviours that end after some commands, their number; 0 for
    // FreezesAfter freezes as the connection is accepted. Starts the board
    // and waits until it listens; see started().
    explicit LwipBoard(Behaviour behaviour = Behaviour::Reads, int commands = 0);
    ~LwipBoard();
    LwipBoard(const LwipBoard &) = delete;
    LwipBoard &operator=(const LwipBoard &) = delete;

    // Why no board on lwIP can run here, or an empty string. Makes the TAP
    // device on its first call.
    static QString unavailableReason();

    static QString host() { return QStringLiteral("10.77.0.2"); }
    static quint16 port() { return 5000; }

    bool started() const;
    QList<Segment> segments() const;
    QByteArray received() const;
    int turnedAway() const;
    // Segments to the board's port without data, SYN, FIN or RST: ACKs,
    // and the keepalive probes of an idle client.
    int emptySegments() const;

    // Each waits until the condition holds; false after the timeout.
    bool waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const;
    // The behaviour's fault has happened: frozen, rebooted or closing.
    bool waitForFault(std::chrono::milliseconds timeout) const;

private:
    void readReports(int fromBoard);
    void takeReport(const QByteArray &line);
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()> &holds) const;

    pid_t pid_ = -1;
    int toBoard_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool listening_ = false;
    bool faulted_ = false;
    int turnedAway_ = 0;
    int emptySegments_ = 0;
    QList<Segment> segments_;
};
