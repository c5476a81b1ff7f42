#pragma once

#include "LoopbackListener.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A board on plain sockets that talks back, as firmwares that echo or
// acknowledge in words do: it answers each command with a byte the moment
// it reads it. It may close the connection after a number of commands;
// otherwise it ends its side once the client has ended its own, and tells
// how the client ended: cleanly (its end, then nothing but acknowledgements)
// or with a reset. One connection, on 127.0.0.1, on a thread of its own.
class TalkingBoard {
public:
    enum class ClientEnd { NotYet, Clean, Reset };

    // closeAfterCommands 0: never closes by itself.
    explicit TalkingBoard(int closeAfterCommands = 0);
    ~TalkingBoard();
    TalkingBoard(const TalkingBoard &) = delete;
    TalkingBoard &operator=(const TalkingBoard &) = delete;

    quint16 port() const { return listener_.port(); }
    QByteArray received() const;
    // Waits until the connection is over; NotYet after the timeout.
    ClientEnd waitForClientEnd(std::chrono::milliseconds timeout) const;

private:
    void serve();
    void talkWith(int connection);
    ClientEnd finishAfterClientEnd(int connection);
    void settle(ClientEnd end);

    int closeAfterCommands_;
    LoopbackListener listener_{"the talking board"};
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray received_;
    ClientEnd clientEnd_ = ClientEnd::NotYet;
    bool over_ = false;
    std::thread thread_;
};
