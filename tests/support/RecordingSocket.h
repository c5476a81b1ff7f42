#pragma once

#include "ClientSocket.h"

#include <QStringList>

// A stand-in for the board link that never touches the network. It writes
// down every request as one line ("setRemoteHost 127.0.0.5", "Connect",
// "SendData 10 03"), raises SocketFailure for the request named in failOn,
// and, as the real link does, for a SendData while no connection is up.
// Connect puts it in the state named by attemptOutcome at once.
class RecordingSocket : public ClientSocket {
    Q_OBJECT

public:
    using ClientSocket::ClientSocket;

    void setRemoteHost(const QString &host) override;
    void setRemotePort(qint32 port) override;
    void Connect() override;
    LinkState state() const override;
    void SendData(QByteArrayView bytes) override;
    void Close() override;

    // Play the link learning that a pending attempt was answered, and that
    // its attempt failed or its connection ended.
    void establish();
    void loseConnection();

    QStringList requests;
    QString failOn;
    LinkState attemptOutcome = LinkState::Established;

private:
    void record(const QString &request, const QString &argument = {});

    LinkState state_ = LinkState::Idle;
};
