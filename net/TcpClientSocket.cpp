#include "TcpClientSocket.h"

#include "HostText.h"
#include "SocketFailure.h"

#include <limits>

TcpClientSocket::TcpClientSocket(QObject *parent)
    : ClientSocket(parent), worker_(std::make_unique<LinkWorker>(state_))
{
    linkThread_.setObjectName(QStringLiteral("board link"));
    worker_->moveToThread(&linkThread_);
    connect(worker_.get(), &LinkWorker::established, this, &TcpClientSocket::handleEstablished);
    connect(worker_.get(), &LinkWorker::ended, this, &TcpClientSocket::handleEnded);
    linkThread_.start();
}

TcpClientSocket::~TcpClientSocket()
{
    // Runs after every send and close handed over before: a close under way
    // goes on until the board has acknowledged what was sent, for at most
    // the close's grace time (see ClientSocket::Close).
    QMetaObject::invokeMethod(worker_.get(), &LinkWorker::shutDown, Qt::BlockingQueuedConnection);
    linkThread_.quit();
    linkThread_.wait();
}

void TcpClientSocket::setRemoteHost(const QString &host)
{
    remoteHost_ = hostFromText(host);
}

void TcpClientSocket::setRemotePort(qint32 port)
{
    if (port < 1 || port > std::numeric_limits<quint16>::max())
        throw SocketFailure("port out of range");
    remotePort_ = static_cast<quint16>(port);
}

void TcpClientSocket::Connect()
{
    if (!remotePort_)
        throw SocketFailure("no port set");
    ++attempt_;
    // Blocks only until the worker has dropped the old attempt and started
    // this one, so no news of the old one can follow.
    QMetaObject::invokeMethod(
        worker_.get(),
        [worker = worker_.get(), host = remoteHost_, port = *remotePort_, attempt = attempt_] {
            worker->open(host, port, attempt);
        },
        Qt::BlockingQueuedConnection);
}

LinkState TcpClientSocket::state() const
{
    return state_;
}

void TcpClientSocket::SendData(QByteArrayView bytes)
{
    if (state_ != LinkState::Established)
        throw SocketFailure("no connection established");
    QMetaObject::invokeMethod(worker_.get(),
        [worker = worker_.get(), message = bytes.toByteArray()] { worker->send(message); });
}

void TcpClientSocket::Close()
{
    ++attempt_;
    QMetaObject::invokeMethod(
        worker_.get(), [worker = worker_.get(), askedAt = std::chrono::steady_clock::now()] {
            worker->close(askedAt);
        });
}

// News of an attempt that a later Connect replaced is old news.
void TcpClientSocket::handleEstablished(quint64 attempt)
{
    if (attempt == attempt_)
        emit connectionEstablished();
}

void TcpClientSocket::handleEnded(quint64 attempt)
{
    if (attempt == attempt_)
        emit connectionLost();
}
