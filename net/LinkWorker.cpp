#include "LinkWorker.h"

#include "AnswerTimeLimit.h"
#include "SilenceDetection.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

LinkWorker::LinkWorker(std::atomic<LinkState> &state) : state_(state) { }

void LinkWorker::open(const QString &host, quint16 port, quint64 attempt)
{
    if (!socket_)
        createSocket();
    socket_->abort();
    attempt_ = attempt;
    state_ = LinkState::Connecting;
    answerTimeout_->start(answerTimeLimit);
    socket_->connectToHost(host, port);
}

void LinkWorker::send(const QByteArray &bytes)
{
    if (state_ != LinkState::Established)
        return;
    if (socket_->write(bytes) != bytes.size()) {
        fail();
        return;
    }
    socket_->flush();
}

// Lets the bytes written so far leave before the connection ends.
void LinkWorker::close()
{
    if (!socket_)
        return;
    answerTimeout_->stop();
    state_ = LinkState::Down;
    socket_->disconnectFromHost();
}

void LinkWorker::shutDown()
{
    delete socket_;
    delete answerTimeout_;
    socket_ = nullptr;
    answerTimeout_ = nullptr;
}

void LinkWorker::createSocket()
{
    socket_ = new QTcpSocket(this);
    // The board is on the user's own network: never go through a proxy.
    socket_->setProxy(QNetworkProxy::NoProxy);
    answerTimeout_ = new QTimer(this);
    answerTimeout_->setSingleShot(true);
    // The window promises three seconds: a coarse timer may fire early.
    answerTimeout_->setTimerType(Qt::PreciseTimer);

    connect(socket_, &QTcpSocket::connected, this, &LinkWorker::markEstablished);
    connect(socket_, &QTcpSocket::errorOccurred, this, &LinkWorker::fail);
    connect(socket_, &QTcpSocket::disconnected, this, &LinkWorker::fail);
    // The board sends nothing we use; draining keeps the buffer small and
    // lets the socket see the end of the stream.
    connect(socket_, &QTcpSocket::readyRead, this, [this] { socket_->readAll(); });
    connect(answerTimeout_, &QTimer::timeout, this, &LinkWorker::fail);
}

void LinkWorker::markEstablished()
{
    answerTimeout_->stop();
    enableSilenceDetection(*socket_);
    state_ = LinkState::Established;
    emit established(attempt_);
}

void LinkWorker::fail()
{
    if (state_ == LinkState::Down)
        return;
    answerTimeout_->stop();
    state_ = LinkState::Down;
    socket_->abort();
    emit ended(attempt_);
}
