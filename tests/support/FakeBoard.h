#pragma once

#include "BoardSilence.h"
#include "LossyLink.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QTcpServer;
class QTcpSocket;

// The board as the tests play it: one listener on 127.0.0.1 that behaves
// in the way its scenario asks, on a thread of its own, so that it goes on
// while the window's thread is held in a pause.
//
// It reads the newest connection that arrived and keeps every byte, from
// all of them in turn, with the moment it arrived; it notes when a client
// ends its connection. Any behaviour can fall silent and speak again, and
// its link can lose packets (inside the test's own loopback-only network
// only; see BoardSilence and LossyLink).
class FakeBoard {
public:
    using Clock = std::chrono::steady_clock;

    enum class Behaviour {
        Records, // reads and keeps every byte
        ClosesAtOnce, // accepts, then closes at once
        Resets, // accepts, then resets at once
        NeverReads, // accepts and reads nothing until startReading(); takes 4 KiB at most
        AnswersEachCommand, // reads and keeps every byte, and sends a byte back per command
        Floods, // reads and keeps every byte, and sends without pause
        NeverAnswers, // its accept queue is full, so attempts go unanswered
        Refuses, // nothing listens on its port
        HangsUpAfterOneCommand, // reads one command, then closes
        ResetsAfterOneCommand, // reads one command, then resets
    };

    // On the given port, or on any free one, of 127.0.0.1 or ::1, or of
    // both (QHostAddress::Any) inside the test's own loopback-only network.
    explicit FakeBoard(Behaviour behaviour = Behaviour::Records, quint16 port = 0,
        const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~FakeBoard();
    FakeBoard(const FakeBoard &) = delete;
    FakeBoard &operator=(const FakeBoard &) = delete;

    quint16 port() const { return port_; }

    QByteArray received() const;
    // How many connections the board has accepted so far.
    int connectionCount() const;
    // The moment the byte at that index arrived.
    Clock::time_point arrivalOf(qsizetype index) const;
    // Waits until at least count bytes have arrived; false after the timeout.
    bool waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const;
    // Waits until the client has ended the connection; false after the
    // timeout. Then endedAt() tells when the board saw it end.
    bool waitForEnd(std::chrono::milliseconds timeout) const;
    Clock::time_point endedAt() const;

    // The board closes the connection it reads.
    void hangUp();
    // A board that never read begins to.
    void startReading();
    // From now on, a connection that arrives while the one it reads is
    // still established is accepted and reset at once, as by a firmware
    // that serves one client at a time. turnedAway() counts them.
    void turnAwayNewcomers();
    int turnedAway() const;
    // The board drops the connection it reads with a reset (which a
    // silence swallows, so that its client learns of it only from its next
    // segment); resets() counts the drops done.
    void resetConnection();
    int resets() const;
    // The segments with data that the connection it reads has brought so
    // far, as its kernel counts them; updated as it reads.
    int dataSegmentsIn() const;
    // The segments without data on that connection (ACKs and keepalive
    // probes), as its kernel counts them; updated as it reads or waits.
    int emptySegmentsIn() const;

    bool fallSilent() { return silence_->begin(); }
    bool speakAgain() { return silence_->end(); }
    LossyLink &link() { return *loss_; }

private:
    void serve(quint16 port, std::promise<quint16> &listening);
    void keep(const QByteArray &bytes);
    void markEnded();
    bool endsAfterOneCommand() const;
    void readAndAnswer(QTcpSocket &connection);
    void countSegments(const QTcpSocket &connection);
    void talkBack(QTcpSocket &connection) const;
    bool turnedAwayNewcomer(QTcpServer &server, const QTcpSocket *connection);

    Behaviour behaviour_;
    QHostAddress address_;
    quint16 port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> reading_ = true;
    std::atomic<bool> hangingUp_ = false;
    std::atomic<bool> resettingConnection_ = false;
    std::atomic<bool> turningAwayNewcomers_ = false;
    std::atomic<int> turnedAway_ = 0;
    std::atomic<int> resets_ = 0;
    std::atomic<int> dataSegmentsIn_ = 0;
    std::atomic<int> emptySegmentsIn_ = 0;
    std::atomic<int> connectionCount_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    QByteArray received_;
    std::vector<Clock::time_point> arrivals_;
    std::optional<Clock::time_point> endedAt_;
    std::thread thread_;
    std::unique_ptr<BoardSilence> silence_;
    std::unique_ptr<LossyLink> loss_;
};

Q_DECLARE_METATYPE(FakeBoard::Behaviour)
