#pragma once

#include "LinkState.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

// The window's link to the board: a TCP client driven by five requests
// (set the host, set the port, connect, send, close) and read by one query
// (its state).
// Every request is made on the thread that owns the object and returns
// without waiting for the network; a request that cannot be carried out
// raises SocketFailure. Only the link's end may wait: it finishes a close
// under way (see Close).
class ClientSocket : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes the host as typed, an address or a name, read as hostFromText
    // reads it ("[::1]" is ::1, "192.168.000.010" is 192.168.0.10); whether
    // it exists is found out by the attempt that Connect starts.
    virtual void setRemoteHost(const QString &host) = 0;

    // Raises SocketFailure for a port outside 1 to 65535.
    virtual void setRemotePort(qint32 port) = 0;

    // Drops whatever an earlier attempt left, then starts an attempt to the
    // host and port set last and returns at once, in state Connecting. An
    // attempt that has no answer within three seconds fails. Raises
    // SocketFailure when no port has been set.
    virtual void Connect() = 0;

    // The state of the latest attempt as far as is known at this moment.
    // Never waits and runs no events.
    virtual LinkState state() const = 0;

    // Hands the bytes to the connection in one write and pushes them out at
    // once, with nothing added. Raises SocketFailure when no connection is
    // established.
    virtual void SendData(QByteArrayView bytes) = 0;

    // Ends the attempt, or the connection once the board has acknowledged
    // the bytes handed over so far: what it sends meanwhile is dropped, then
    // the link's side ends (a half-close, not a reset). Returns at once;
    // the link works on the close for at most 600 ms, and its destructor
    // waits for that. Bytes that have not reached the kernel by then are
    // lost, and the kernel still delivers the rest. No news of the attempt
    // follows.
    virtual void Close() = 0;

signals:
    // The latest attempt was answered: the connection is up.
    void connectionEstablished();

    // The latest attempt failed (refused, host not found, unreachable, no
    // answer in time) or its established connection ended, also when the
    // board fell silent: bytes it does not acknowledge within a few
    // seconds, or no answer to the link's idle probes.
    void connectionLost();
};
