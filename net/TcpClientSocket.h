#pragma once

#include "ClientSocket.h"
#include "LinkWorker.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

// The board link over TCP. The connection itself is run by a LinkWorker on
// a thread of its own; the requests below hand work to it and read the
// state it keeps, so none of them waits for the network.
class TcpClientSocket : public ClientSocket {
    Q_OBJECT

public:
    explicit TcpClientSocket(QObject *parent = nullptr);
    ~TcpClientSocket() override;

    void setRemoteHost(const QString &host) override;
    void setRemotePort(qint32 port) override;
    void Connect() override;
    LinkState state() const override;
    void SendData(QByteArrayView bytes) override;
    void Close() override;

private:
    void handleEstablished(quint64 attempt);
    void handleEnded(quint64 attempt);

    QString remoteHost_;
    std::optional<quint16> remotePort_;
    quint64 attempt_ = 0;
    std::atomic<LinkState> state_ = LinkState::Idle;
    QThread linkThread_;
    std::unique_ptr<LinkWorker> worker_;
};
