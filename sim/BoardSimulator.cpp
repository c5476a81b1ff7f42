/*
 * Accepts TCP clients, cuts what each one sends into frames and prints what they amount to.
 * acceptConnections wires a client's socket and quiet timer; from then on readFrom passes each
 * slice through the client's FrameReader to take, which hands the frames to report unless the
 * connection is closing. finish is the one way out of clients_, reached from the socket's
 * disconnected signal and from stop. All clients share one LED value, so the last command from any
 * of them decides it.
 */
#include "BoardSimulator.h"

#include "LedCommand.h"

#include <QTcpSocket>
#include <QTextStream>
#include <QTime>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

using namespace std::chrono_literals;

namespace {

// How much of one client is read before the others get their turn.
constexpr qint64 readSlice = 64 * 1024;
// A malformed run is reported once the client has been quiet this long,
// or at once when a command or the end of the connection follows it.
constexpr auto quietBeforeReport = 100ms;
// How many bytes of a malformed run its report shows.
constexpr qsizetype shownSkippedBytes = 8;

QString endpoint(const QHostAddress &address, quint16 port)
{
    // An IPv6 address has colons of its own, so brackets set the port apart: ::1 with port 5000
    // gives [::1]:5000.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.toString() + u']'
        : address.toString();
    return host + u':' + QString::number(port);
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QByteArray toByteArray(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

std::span<const std::uint8_t> asBytes(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

QString plural(qint64 count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString ledName(quint8 value)
{
    switch (value) {
    case LedCommand::on:
        return QStringLiteral("LED ON");
    case LedCommand::off:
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
    out_ << "listening on " << listeningOn() << Qt::endl;
    return true;
}

QString BoardSimulator::listeningOn() const
{
    // Asks the server, not the options: with port 0 the system picks the port, and only the server
    // knows which.
    return endpoint(server_.serverAddress(), server_.serverPort());
}

void BoardSimulator::stop()
{
    server_.close();
    // finish erases from clients_, which would break a loop over the map itself, so the sockets
    // are copied out first.
    std::vector<QTcpSocket *> sockets;
    for (const auto &[socket, client] : clients_)
        sockets.push_back(socket);
    // What each client sent is taken and reported before its socket goes.
    for (QTcpSocket *socket : sockets) {
        finish(socket);
        // finish has only scheduled the deletion, so the socket is still there to abort; a
        // disconnected signal from here finds no client and does nothing.
        socket->abort();
    }
}

void BoardSimulator::acceptConnections()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // References into a std::map stay valid while other clients come and go; this one ends
        // when finish erases the entry.
        Client &client = clients_[socket];
        client.name = endpoint(socket->peerAddress(), socket->peerPort());
        print(client.name, QStringLiteral("connected   board: %1").arg(ledName(ledValue_)));
        emit clientConnected(client.name);
        socket->setReadBufferSize(readSlice);
        // The socket owns the timer. It runs only while skippedBytes is above zero, and finish
        // reports the run, which stops it, before erasing the client, so at() in the timeout finds
        // its entry.
        client.quietTimer = new QTimer(socket);
        client.quietTimer->setSingleShot(true);
        client.quietTimer->setInterval(quietBeforeReport);
        connect(client.quietTimer, &QTimer::timeout, this,
            [this, socket] { reportSkipped(clients_.at(socket)); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { finish(socket); });
    }
}

// The read buffer holds one slice at most; the socket reads the next once
// the event loop has served the other clients.
void BoardSimulator::readFrom(QTcpSocket *socket)
{
    Client &client = clients_.at(socket);
    const bool wasClosing = client.closing;
    for (const Frame &frame : client.reader.feed(asBytes(socket->readAll())))
        take(client, frame);
    // start() restarts a running timer, so the quiet time counts from the latest read.
    if (client.skippedBytes > 0)
        client.quietTimer->start();
    // Last: the socket may report its end, and so finish, at once.
    if (client.closing && !wasClosing)
        socket->disconnectFromHost();
}

void BoardSimulator::take(Client &client, const Frame &frame)
{
    if (client.closing) {
        client.ignoredCommands += frame.isCommand() ? 1 : 0;
        return;
    }
    report(client, frame);
    // The command that reaches the limit has been carried out by report above: with --close-after
    // 2, the second sets the LED and then closes, and a third in the same slice is counted as
    // ignored.
    if (frame.isCommand() && options_.closeAfter > 0 && ++client.commands == options_.closeAfter) {
        print(client.name,
            QStringLiteral("closing after %1")
                .arg(plural(
                    client.commands, QStringLiteral("command"), QStringLiteral("commands"))));
        client.closing = true;
    }
}

void BoardSimulator::report(Client &client, const Frame &frame)
{
    const QByteArray bytes = toByteArray(frame.bytes);
    if (!frame.isCommand()) {
        // Keeps at most eight bytes in total: with six kept, two more fit; from then on the room
        // is zero and only skippedBytes grows.
        client.skippedStart
            += bytes.first(std::min(bytes.size(), shownSkippedBytes - client.skippedStart.size()));
        client.skippedBytes += bytes.size();
        return;
    }
    // First the run that came before this command, so that the lines keep the order of the stream.
    reportSkipped(client);
    ledValue_ = frame.value();
    print(client.name, QStringLiteral("%1%2").arg(ledName(frame.value()), -12).arg(hex(bytes)));
    emit commandTaken(frame.value());
}

void BoardSimulator::reportSkipped(Client &client)
{
    if (client.skippedBytes == 0)
        return;
    const QString more
        = client.skippedBytes > client.skippedStart.size() ? QStringLiteral(" ...") : QString();
    print(client.name,
        QStringLiteral("malformed   %1%2  %3 skipped")
            .arg(hex(client.skippedStart), more,
                plural(client.skippedBytes, QStringLiteral("byte"), QStringLiteral("bytes"))));
    client.skippedStart.clear();
    client.skippedBytes = 0;
    client.quietTimer->stop();
}

void BoardSimulator::finish(QTcpSocket *socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    Client &client = found->second;
    for (const Frame &frame : client.reader.feed(asBytes(socket->readAll())))
        take(client, frame);
    reportSkipped(client);
    if (client.ignoredCommands > 0)
        print(client.name,
            QStringLiteral("ignored     %1 after closing")
                .arg(plural(client.ignoredCommands, QStringLiteral("command that came"),
                    QStringLiteral("commands that came"))));
    if (!client.reader.pending().empty() && !client.closing)
        print(client.name,
            QStringLiteral("incomplete  %1  ended inside a command")
                .arg(hex(toByteArray(client.reader.pending()))));
    print(client.name, QStringLiteral("disconnected"));
    // A copy, because erasing the client destroys its name and the signal still needs it.
    const QString name = client.name;
    clients_.erase(found);
    // Not deleted at once, because finish may be running inside one of this socket's own signals.
    socket->deleteLater();
    emit clientDisconnected(name);
}

void BoardSimulator::print(const QString &peer, const QString &event)
{
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + peer
        + u' ' + event;
    out_ << line << Qt::endl;
    emit printed(line);
}
