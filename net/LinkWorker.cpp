#include "LinkWorker.h"

#include "AnswerTimeLimit.h"
#include "SendQueue.h"
#include "SilenceDetection.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr auto closePollInterval = 5ms;
}

LinkWorker::LinkWorker(std::atomic<LinkState> &state) : state_(state) { }

void LinkWorker::open(const QString &host, quint16 port, quint64 attempt)
{
    if (!socket_)
        createSocket();
    finishClosing();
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

// The board reads every command before the end: what it sent meanwhile is
// dropped, since closing over unread bytes would reset the connection and
// throw away what the kernel has not sent yet; then our side ends, after
// the last command, and the link waits for the board to take them all.
void LinkWorker::close(std::chrono::steady_clock::time_point askedAt)
{
    if (!socket_)
        return;
    answerTimeout_->stop();
    const bool wasUp = state_ == LinkState::Established;
    state_ = LinkState::Down;
    if (!wasUp) {
        socket_->abort();
        return;
    }
    closing_ = true;
    sendingEnded_ = false;
    closingSince_ = askedAt;
    closePoll_->start();
    continueClosing();
}

// A close under way goes on here without an event loop: each round drops
// what arrived and hands the kernel more of what waits to be sent.
void LinkWorker::shutDown()
{
    while (closing_) {
        std::this_thread::sleep_for(closePollInterval);
        continueClosing();
    }
    delete socket_;
    delete answerTimeout_;
    delete closePoll_;
    socket_ = nullptr;
    answerTimeout_ = nullptr;
    closePoll_ = nullptr;
}

void LinkWorker::continueClosing()
{
    if (!closing_)
        return;
    if (socket_->state() != QAbstractSocket::ConnectedState
        || std::chrono::steady_clock::now() - closingSince_ >= closeGrace) {
        finishClosing();
        return;
    }
    discardUnreadBytes(*socket_);
    socket_->flush();
    if (socket_->bytesToWrite() > 0)
        return;
    if (!sendingEnded_) {
        endSending(*socket_);
        sendingEnded_ = true;
    }
    if (unacknowledgedBytes(*socket_).value_or(0) == 0)
        finishClosing();
}

void LinkWorker::finishClosing()
{
    if (!closing_)
        return;
    closing_ = false;
    closePoll_->stop();
    discardUnreadBytes(*socket_);
    socket_->abort();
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
    closePoll_ = new QTimer(this);
    closePoll_->setInterval(closePollInterval);
    connect(closePoll_, &QTimer::timeout, this, &LinkWorker::continueClosing);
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
    if (closing_) {
        finishClosing();
        return;
    }
    if (state_ == LinkState::Down)
        return;
    answerTimeout_->stop();
    state_ = LinkState::Down;
    socket_->abort();
    emit ended(attempt_);
}
