#pragma once

#include "LwipBoard.h"
#include "PacketFilter.h"

#include <QMetaType>

#include <atomic>
#include <memory>
#include <thread>

class FakeBoard;

// One board of the tests on either of two TCP stacks, playing a behaviour
// of LwipBoard: the board on lwIP itself, or the fake board on Linux
// (FakeBoard on 127.0.0.1), where a freeze is a silence made with the
// packet filter, a reboot is a reset swallowed by a silence, and a close
// is a hang-up once the commands have arrived. Both serve one connection
// at a time.
//
// Segments are counted by the board's stack: lwIP's deliveries, or the
// data segments that Linux counts for the connection (TCP_INFO).
class BoardUnderTest {
public:
    enum class Stack { Lwip, Linux };
    using Behaviour = LwipBoard::Behaviour;
    using Clock = LwipBoard::Clock;
    using Segment = LwipBoard::Segment;

    BoardUnderTest(Stack stack, Behaviour behaviour = Behaviour::Reads, int commands = 0);
    ~BoardUnderTest();
    BoardUnderTest(const BoardUnderTest &) = delete;
    BoardUnderTest &operator=(const BoardUnderTest &) = delete;

    // Why this board cannot play the behaviour here, or an empty string.
    static QString unavailableReason(Stack stack, Behaviour behaviour);

    Stack stack() const { return lwip_ ? Stack::Lwip : Stack::Linux; }
    bool started() const;
    QString host() const;
    quint16 port() const;
    // Where the packet filters of LossyLink and BoardSilence find its packets.
    PacketFilter::Cable cable() const;
    // The segments with data on the connection served last.
    int dataSegments() const;
    // For each whole command, when its last byte arrived.
    QList<Clock::time_point> commandArrivals() const;
    QByteArray received() const;
    int turnedAway() const;
    // Segments without data, SYN, FIN or RST (ACKs, keepalive probes): on
    // lwIP all told, on Linux those of the connection served.
    int emptySegments() const;
    bool waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const;
    // The behaviour's fault has happened.
    bool waitForFault(std::chrono::milliseconds timeout) const;

private:
    void playFaultOnLinux(Behaviour behaviour, int commands);

    std::unique_ptr<LwipBoard> lwip_;
    std::unique_ptr<FakeBoard> linux_;
    std::thread faultPlayer_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> linuxFaulted_ = false;
};

Q_DECLARE_METATYPE(BoardUnderTest::Stack)
Q_DECLARE_METATYPE(BoardUnderTest::Behaviour)
