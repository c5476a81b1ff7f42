#pragma once

#include "LinkState.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>

class QTcpSocket;
class QTimer;

// The half of TcpClientSocket that lives on the link's own thread, so that
// the window's waits, which run no events, never hold up the network work.
// It is the only writer of the shared state.
class LinkWorker : public QObject {
    Q_OBJECT

public:
    explicit LinkWorker(std::atomic<LinkState> &state);

    // Each runs on the link thread, called through a queued invocation.
    void open(const QString &host, quint16 port, quint64 attempt);
    void send(const QByteArray &bytes);
    // Ends the connection once the board has taken every byte sent before,
    // or once closeGrace has passed since the close was asked for.
    void close(std::chrono::steady_clock::time_point askedAt);
    // Finishes a close under way, within its grace, then lets go.
    void shutDown();

    // How long a close waits for the board to take what was sent.
    static constexpr std::chrono::milliseconds closeGrace{600};

signals:
    void established(quint64 attempt);
    void ended(quint64 attempt);

private:
    void createSocket();
    void markEstablished();
    void fail();
    void continueClosing();
    void finishClosing();

    std::atomic<LinkState> &state_;
    QTcpSocket *socket_ = nullptr;
    QTimer *answerTimeout_ = nullptr;
    QTimer *closePoll_ = nullptr;
    quint64 attempt_ = 0;
    bool closing_ = false;
    bool sendingEnded_ = false;
    std::chrono::steady_clock::time_point closingSince_;
};
