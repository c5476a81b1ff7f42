#pragma once

#include "ClientSocket.h"

#include <QStringList>

// A stand-in for the board link that never touches the network. It writes
// down every request as one line ("setRemoteHost 127.0.0.5", "Connect",
// "SendData 10 03"), raises SocketFailure for the request named in
// failOn, and reports an attempt as failed while attemptFailed is set.
class RecordingSocket : public ClientSocket {
    Q_OBJECT

public:
    using ClientSocket::ClientSocket;

    void setRemoteHost(const QString &host) override;
    void setRemotePort(qint32 port) override;
    void Connect() override;
    bool hasFailed() const override;
    void SendData(QByteArrayView bytes) override;

    // Plays the link noticing that its attempt failed or its connection ended.
    void loseConnection();

    QStringList requests;
    QString failOn;
    bool attemptFailed = false;

private:
    void record(const QString &request, const QString &argument = {});
};
