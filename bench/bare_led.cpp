// The floor for korvane-led: the least a Qt Core/Network program does to
// deliver one command with its acknowledgement. It connects, writes the
// two bytes, waits until the kernel's send queue is empty, and closes.
//   bench_bare_led HOST PORT

#include "LedCommand.h"
#include "SendQueue.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <thread>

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
    while (unacknowledgedBytes(socket).value_or(0) > 0)
        std::this_thread::yield();
    socket.disconnectFromHost();
    return 0;
}
