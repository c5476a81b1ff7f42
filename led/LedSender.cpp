/*
 * Delivers LED commands through a Qt TCP socket, driven by the socket's signals and three timers.
 * Once connected, sendWhenDue() moves commands from waiting_ to unacknowledged_, a pause apart,
 * and a repeating poll works out from byte counts which of them were acknowledged.
 * closeWhenAllAcknowledged() is tried after these steps and ends a complete delivery, while
 * failures end in finish(). Both set finished_ before they touch the socket, so finished() is
 * emitted once and signals that come later change nothing.
 */
#include "LedSender.h"

#include "ExitStatus.h"
#include "LedCommand.h"
#include "SendQueue.h"
#include "SilenceDetection.h"

#include <QNetworkProxy>
#include <QTextStream>

using namespace std::chrono_literals;

namespace {

// Often enough that --verbose times an acknowledgement on loopback to the
// millisecond; the poll runs only while bytes are unacknowledged.
constexpr auto acknowledgementPollInterval = 1ms;

// Up to six significant digits without trailing zeros: 1500 ms gives "1.5" and 2000 ms gives "2".
QString secondsText(std::chrono::milliseconds time)
{
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'g', 6);
}

QString commandName(quint8 value)
{
    return value == LedCommand::on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

LedSender::LedSender(const LedOptions &options, QTextStream &verboseOutput, QObject *parent)
    : QObject(parent), options_(options), verboseOutput_(verboseOutput)
{
    // The board is on the user's own network: never go through a proxy.
    socket_.setProxy(QNetworkProxy::NoProxy);
    // Single shot, because sendWhenDue() takes an active pause_ to mean that the pause is still
    // running; a repeating timer would stay active and block every later command.
    answerTimeout_.setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent; precise ones aim at the
    // millisecond.
    answerTimeout_.setTimerType(Qt::PreciseTimer);
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    acknowledgementPoll_.setInterval(acknowledgementPollInterval);
    acknowledgementPoll_.setTimerType(Qt::PreciseTimer);

    connect(&socket_, &QTcpSocket::connected, this, &LedSender::handleConnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &LedSender::handleError);
    connect(&socket_, &QTcpSocket::disconnected, this, &LedSender::handleDisconnected);
    // Reading drops the data at once, so that it does not pile up in the socket's buffer.
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { socket_.readAll(); });
    connect(&answerTimeout_, &QTimer::timeout, this, [this] {
        finish(ExitStatus::noAnswer,
            QStringLiteral("no answer within %1 s").arg(secondsText(options_.timeout)));
    });
    connect(&pause_, &QTimer::timeout, this, &LedSender::sendWhenDue);
    connect(&acknowledgementPoll_, &QTimer::timeout, this, &LedSender::noteAcknowledgements);
}

void LedSender::start()
{
    // Started before the attempt, so the limit covers looking up the name as well as connecting.
    answerTimeout_.start(options_.timeout);
    socket_.connectToHost(options_.host, options_.port);
}

void LedSender::addCommand(quint8 value)
{
    // Refused before it is counted, so a late command does not raise the total given in a loss
    // message.
    if (noMoreCommands_)
        return;
    ++commandsGiven_;
    waiting_.push_back(value);
    // Does nothing until the connection is up; handleConnected() then sends what has gathered in
    // waiting_.
    sendWhenDue();
}

void LedSender::endOfCommands()
{
    noMoreCommands_ = true;
    // Needed for input that ends after the last acknowledgement, when no further event of the
    // delivery may come to trigger the close.
    closeWhenAllAcknowledged();
}

void LedSender::endOfCommandsAtFault(const QString &cause)
{
    // Stored before the end is declared, because endOfCommands() may close at once and choose the
    // exit status by this text.
    inputFault_ = cause;
    endOfCommands();
}

void LedSender::handleConnected()
{
    answerTimeout_.stop();
    enableSilenceDetection(socket_);
    // Must come before sendWhenDue(), which sends nothing without it. It is not cleared again:
    // from here on it means that a connection once stood, so later errors count as a loss and not
    // as a failed attempt.
    connected_ = true;
    sendWhenDue();
    closeWhenAllAcknowledged();
}

void LedSender::handleError(QAbstractSocket::SocketError error)
{
    // When the board closes the connection, Qt emits errorOccurred() and then disconnected(). Both
    // lead to reportLoss(), and finished_ makes the second call return.
    if (connected_) {
        reportLoss();
        return;
    }
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        finish(ExitStatus::unresolved, QStringLiteral("the host name could not be resolved"));
        return;
    case QAbstractSocket::ConnectionRefusedError:
        finish(ExitStatus::unreachable, QStringLiteral("the board refused the connection"));
        return;
    default:
        finish(ExitStatus::unreachable,
            QStringLiteral("the address cannot be reached (%1)").arg(socket_.errorString()));
        return;
    }
}

void LedSender::handleDisconnected()
{
    if (connected_)
        reportLoss();
}

// One command, then the pause before the next; commands that came during
// the pause wait for its end.
void LedSender::sendWhenDue()
{
    // With a pause of zero, pause_ is never started and the loop sends all that waits in one go.
    // Otherwise the loop stops after one command, and the timer's end calls this method again.
    while (connected_ && !finished_ && !pause_.isActive() && !waiting_.empty()) {
        const quint8 value = waiting_.front();
        waiting_.pop_front();
        const auto command = LedCommand::encode(value);
        const QByteArray message(reinterpret_cast<const char *>(command.data()), LedCommand::size);
        if (socket_.write(message) != message.size()) {
            reportLoss();
            return;
        }
        // Hands the bytes to the kernel now; otherwise they could sit in Qt's buffer until control
        // returns to the event loop.
        socket_.flush();
        bytesWritten_ += message.size();
        unacknowledged_.push_back({value, Clock::now()});
        // A board nearby has often acknowledged by now.
        countAcknowledgements();
        // Left alone when the count above has already emptied the list, since there is nothing to
        // poll for.
        if (!unacknowledged_.empty())
            acknowledgementPoll_.start();
        if (options_.pause > 0ms)
            pause_.start(options_.pause);
    }
    closeWhenAllAcknowledged();
}

void LedSender::noteAcknowledgements()
{
    if (finished_ || !connected_)
        return;
    countAcknowledgements();
    // The next command that stays unacknowledged starts the poll again.
    if (unacknowledged_.empty())
        acknowledgementPoll_.stop();
    closeWhenAllAcknowledged();
}

// Bytes that left the program and are no longer in the kernel's send queue
// were acknowledged by the board's TCP stack.
void LedSender::countAcknowledgements()
{
    if (!socket_.isValid())
        return;
    // What Qt still buffers has not reached the kernel, and what the kernel still queues has not
    // been acknowledged; both are taken off. If three commands were written, one is still in Qt's
    // buffer and one in the kernel's queue, one command's worth of bytes remains.
    const qint64 handedToKernel = bytesWritten_ - socket_.bytesToWrite();
    const qint64 acknowledgedBytes = handedToKernel - unacknowledgedBytes(socket_).value_or(0);
    const Clock::time_point now = Clock::now();
    // Asks whether the next command fits whole into the acknowledged bytes. With one command's
    // worth acknowledged and none counted, the first passes and the second, which needs twice the
    // size, stays; a part of a command does not count.
    while (!unacknowledged_.empty()
        && (commandsAcknowledged_ + 1) * LedCommand::size <= acknowledgedBytes) {
        const SentCommand command = unacknowledged_.front();
        unacknowledged_.pop_front();
        ++commandsAcknowledged_;
        if (options_.verbose) {
            // Measured up to the moment of this count, so the time includes any wait for the next
            // poll.
            const std::chrono::duration<double, std::milli> took = now - command.sentAt;
            verboseOutput_ << commandName(command.value) << " acknowledged after "
                           << QString::number(took.count(), 'f', 3) << " ms" << Qt::endl;
        }
    }
}

// Unread bytes are dropped first: closing over them would reset the
// connection instead of ending it.
void LedSender::closeWhenAllAcknowledged()
{
    // Input that ended without any command passes as well, so the connection is closed as soon as
    // it stands.
    if (!connected_ || finished_ || !noMoreCommands_ || !waiting_.empty()
        || !unacknowledged_.empty())
        return;
    // Set before disconnectFromHost(), which can emit disconnected() while it runs; reportLoss()
    // would otherwise treat this close as a loss.
    finished_ = true;
    discardUnreadBytes(socket_);
    socket_.disconnectFromHost();
    if (inputFault_.isEmpty())
        emit finished(ExitStatus::acknowledged, {});
    else
        emit finished(ExitStatus::usage, messageFor(inputFault_));
}

// A board that ends the connection after acknowledging the last command
// has everything: that is a success.
void LedSender::reportLoss()
{
    if (finished_)
        return;
    countAcknowledgements();
    closeWhenAllAcknowledged();
    if (finished_)
        return;
    // UnknownSocketError is what a socket reports before any error has occurred, so its text would
    // tell the user nothing.
    const QString why = socket_.error() == QAbstractSocket::UnknownSocketError
        ? QStringLiteral("the connection ended")
        : QStringLiteral("the connection ended (%1)").arg(socket_.errorString());
    finish(ExitStatus::lost,
        QStringLiteral("%1 before every command was acknowledged: %2 of %3 acknowledged")
            .arg(why)
            .arg(commandsAcknowledged_)
            .arg(commandsGiven_));
}

void LedSender::finish(int exitStatus, const QString &cause)
{
    if (finished_)
        return;
    // Set before abort(), which can emit disconnected() on an open connection and so lead back
    // into reportLoss().
    finished_ = true;
    answerTimeout_.stop();
    pause_.stop();
    acknowledgementPoll_.stop();
    socket_.abort();
    // Emitted last, so a receiver finds the timers stopped and the socket closed.
    emit finished(exitStatus, messageFor(cause));
}

QString LedSender::messageFor(const QString &cause) const
{
    return QStringLiteral("korvane-led: %1 port %2: %3")
        .arg(options_.host)
        .arg(options_.port)
        .arg(cause);
}
