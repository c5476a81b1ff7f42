#include "BoardSimulator.h"

#include <QTcpSocket>
#include <QTextStream>
#include <QTime>

#include <vector>

namespace {

QString endpoint(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.toString() + u']'
        : address.toString();
    return host + u':' + QString::number(port);
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QString ledName(quint8 value)
{
    switch (value) {
    case 3:
        return QStringLiteral("LED ON");
    case 0:
        return QStringLiteral("LED OFF");
    default:
        return QStringLiteral("LED value %1").arg(value);
    }
}

} // namespace

BoardSimulator::BoardSimulator(const SimulatorOptions &options, QTextStream &out)
    : options_(options), out_(out)
{
    connect(&server_, &QTcpServer::newConnection, this, &BoardSimulator::acceptConnections);
}

bool BoardSimulator::listen(QString *error)
{
    if (!server_.listen(options_.host, options_.port)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(endpoint(options_.host, options_.port), server_.errorString());
        return false;
    }
    out_ << "listening on " << endpoint(server_.serverAddress(), server_.serverPort()) << Qt::endl;
    return true;
}

void BoardSimulator::stop()
{
    server_.close();
    std::vector<QTcpSocket *> sockets;
    for (const auto &[socket, client] : clients_)
        sockets.push_back(socket);
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        finish(socket);
    }
}

void BoardSimulator::acceptConnections()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        Client &client = clients_[socket];
        client.name = endpoint(socket->peerAddress(), socket->peerPort());
        print(client.name, QStringLiteral("connected   board: %1").arg(ledName(ledValue_)));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { finish(socket); });
    }
}

void BoardSimulator::readFrom(QTcpSocket *socket)
{
    Client &client = clients_.at(socket);
    for (const Frame &frame : client.reader.feed(socket->readAll())) {
        report(client, frame);
        if (frame.isCommand() && options_.closeAfter > 0
            && ++client.commands == options_.closeAfter) {
            print(client.name, QStringLiteral("closing after %1 commands").arg(client.commands));
            socket->disconnectFromHost();
            return;
        }
    }
}

void BoardSimulator::report(const Client &client, const Frame &frame)
{
    if (!frame.isCommand()) {
        print(client.name, QStringLiteral("malformed   %1  skipped").arg(hex(frame.bytes)));
        return;
    }
    ledValue_ = frame.value();
    print(
        client.name, QStringLiteral("%1%2").arg(ledName(frame.value()), -12).arg(hex(frame.bytes)));
}

void BoardSimulator::finish(QTcpSocket *socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    Client &client = found->second;
    for (const Frame &frame : client.reader.feed(socket->readAll()))
        report(client, frame);
    if (!client.reader.pending().isEmpty())
        print(client.name,
            QStringLiteral("incomplete  %1  ended inside a command")
                .arg(hex(client.reader.pending())));
    print(client.name, QStringLiteral("disconnected"));
    clients_.erase(found);
    socket->deleteLater();
}

void BoardSimulator::print(const QString &peer, const QString &event)
{
    out_ << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << peer << ' '
         << event << Qt::endl;
}
