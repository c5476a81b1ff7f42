/*
 * Notes each request before acting on it, so that a refused one is listed in requests too. Connect
 * and Close change the state silently, while establish and loseConnection also emit a signal.
 */
#include "RecordingSocket.h"

void RecordingSocket::setRemoteHost(const QString &host)
{
    record(QStringLiteral("setRemoteHost"), host);
}

void RecordingSocket::setRemotePort(qint32 port)
{
    record(QStringLiteral("setRemotePort"), QString::number(port));
}

void RecordingSocket::Connect()
{
    record(QStringLiteral("Connect"));
    // Not reached when failOn is "Connect": record throws first, and the state stays as it was.
    state_ = attemptOutcome;
}

LinkState RecordingSocket::state() const
{
    return state_;
}

void RecordingSocket::SendData(QByteArrayView bytes)
{
    record(QStringLiteral("SendData"), QString::fromLatin1(bytes.toByteArray().toHex(' ')));
    if (state_ != LinkState::Established)
        throw SocketFailure("no connection established");
}

void RecordingSocket::Close()
{
    record(QStringLiteral("Close"));
    state_ = LinkState::Down;
}

void RecordingSocket::establish()
{
    state_ = LinkState::Established;
    emit connectionEstablished();
}

void RecordingSocket::loseConnection()
{
    // Set before the signal, so that a slot called directly already reads Down.
    state_ = LinkState::Down;
    emit connectionLost();
}

void RecordingSocket::record(const QString &request, const QString &argument)
{
    requests.append(argument.isNull() ? request : request + u' ' + argument);
    if (request == failOn)
        throw SocketFailure("refused by the stand-in");
}
