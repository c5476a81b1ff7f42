#pragma once

#include "LinkState.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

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
    void close();
    void shutDown();

signals:
    void established(quint64 attempt);
    void ended(quint64 attempt);

private:
    void createSocket();
    void markEstablished();
    void fail();

    std::atomic<LinkState> &state_;
    QTcpSocket *socket_ = nullptr;
    QTimer *answerTimeout_ = nullptr;
    quint64 attempt_ = 0;
};
