/*
 * Writes each request down before it may throw, so a refused request still shows in the list.
 */
#include "RecordingSocket.h"

#include "SocketFailure.h"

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
}

bool RecordingSocket::hasFailed() const
{
    return attemptFailed;
}

void RecordingSocket::SendData(QByteArrayView bytes)
{
    record(QStringLiteral("SendData"), QString::fromLatin1(bytes.toByteArray().toHex(' ')));
}

void RecordingSocket::loseConnection()
{
    // Set before the signal, so that a directly connected slot already reads hasFailed() as true.
    attemptFailed = true;
    emit connectionLost();
}

void RecordingSocket::record(const QString &request, const QString &argument)
{
    // Null means no argument; an empty but non-null one still adds the space.
    requests.append(argument.isNull() ? request : request + u' ' + argument);
    if (request == failOn)
        throw SocketFailure("refused by the stand-in");
}
