// The floor for korvane-led: the least a Qt Core/Network program does to
// deliver one command with its acknowledgement. It connects, writes the
// two bytes, waits until the kernel's send queue is empty, and closes.
//   bench_bare_led HOST PORT

#include "LedCommand.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <thread>

namespace {

// Bytes handed to the kernel that the peer has not acknowledged yet.
int unacknowledgedBytes(const QTcpSocket &socket)
{
    int queued = 0;
    if (::ioctl(static_cast<int>(socket.socketDescriptor()), SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTcpSocket socket;
    socket.connectToHost(arguments.value(1), arguments.value(2).toUShort());
    if (!socket.waitForConnected(3000))
        return 1;
    const auto message = LedCommand::encode(LedCommand::on);
    socket.write(reinterpret_cast<const char *>(message.data()), message.size());
    socket.flush();
    while (unacknowledgedBytes(socket) > 0)
        std::this_thread::yield();
    socket.disconnectFromHost();
    return 0;
}
