#pragma once

#include "ClientSocket.h"
#include "LinkThread.h"

#include <chrono>
#include <optional>

// The board link over TCP. The connection itself is run by a LinkThread
// (see there why it has a thread of its own); the requests below hand work
// to it and read the state it keeps, so none of them waits for the network.
// News of an attempt reaches this object's thread through queued calls.
class TcpClientSocket : public ClientSocket {
    Q_OBJECT

public:
    explicit TcpClientSocket(QObject *parent = nullptr);
    // Finishes a close under way, within the close's grace (see Close),
    // without an event loop.
    ~TcpClientSocket() override;

    void setRemoteHost(const QString &host) override;
    void setRemotePort(qint32 port) override;
    void Connect() override;
    LinkState state() const override;
    void SendData(QByteArrayView bytes) override;
    void Close() override;

    // How long a close waits for the board to take what was sent.
    static constexpr std::chrono::milliseconds closeGrace{600};

private:
    void handleNews(quint64 attempt, LinkThread::News news);

    QString remoteHost_;
    std::optional<quint16> remotePort_;
    quint64 attempt_ = 0;
    LinkThread link_;
};
