#pragma once

#include <QtGlobal>

#include <optional>

class QAbstractSocket;

// What the kernel still holds of a connected socket's traffic, for a
// sender that must know the board took its bytes.

// Bytes handed to the kernel that the peer has not acknowledged yet (on
// Linux, the socket's send queue). Empty where the system does not tell:
// there the best to know is that the bytes left the program.
std::optional<qint64> unacknowledgedBytes(const QAbstractSocket &socket);

// Ends the sending side of the connection after the bytes already queued
// (a half-close: the peer reads them, then the end), while it still reads.
void endSending(QAbstractSocket &socket);

// Reads and drops whatever the peer sent that nobody read, from Qt's buffer
// and from the kernel's. Closing a socket with unread bytes makes the
// kernel reset the connection and throw away what it had not yet sent.
void discardUnreadBytes(QAbstractSocket &socket);
