/*
 * Works on the kernel's side of a Qt socket through its descriptor, with less or no effect where
 * the platform call is not compiled in.
 */
#include "SendQueue.h"

#include <QAbstractSocket>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

std::optional<qint64> unacknowledgedBytes(const QAbstractSocket &socket)
{
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(static_cast<int>(socket.socketDescriptor()), SIOCOUTQ, &queued) == 0)
        return queued;
#else
    Q_UNUSED(socket);
#endif
    return std::nullopt;
}

void endSending(QAbstractSocket &socket)
{
#ifdef Q_OS_UNIX
    ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
#else
    Q_UNUSED(socket);
#endif
}

void discardUnreadBytes(QAbstractSocket &socket)
{
    socket.readAll();
#ifdef Q_OS_LINUX
    char sink[4096];
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    // MSG_DONTWAIT makes recv() return -1 once the kernel's buffer is empty, instead of blocking;
    // 0, the end of the stream, stops the loop too.
    while (::recv(descriptor, sink, sizeof sink, MSG_DONTWAIT) > 0) { }
#endif
}
