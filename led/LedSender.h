#pragma once

#include "LedOptions.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <deque>

class QTextStream;

// Sends LED commands to the board over one TCP connection, a pause apart,
// and finds out whether the board's TCP stack acknowledged each one. It
// never reads what the board sends: that is drained and dropped.
//
// Commands may be added before the connection is up and for as long as it
// holds; endOfCommands() says that none follows. The outcome is reported
// once, by finished(): the exit status and, for any status but 0, one line
// naming the address, the port and the cause.
class LedSender : public QObject {
    Q_OBJECT

public:
    // With options.verbose, one line a command goes to verboseOutput once
    // it is acknowledged.
    LedSender(const LedOptions &options, QTextStream &verboseOutput, QObject *parent = nullptr);

    // Starts the attempt; it fails when nothing answers within the time-out.
    void start();
    void addCommand(quint8 value);
    // Once every command is acknowledged, the connection closes cleanly.
    void endOfCommands();
    // As endOfCommands(), for input that went wrong: the commands before
    // the fault are still delivered, then the outcome is a usage error.
    void endOfCommandsAtFault(const QString &cause);

signals:
    void finished(int exitStatus, const QString &message);

private:
    using Clock = std::chrono::steady_clock;
    struct SentCommand {
        quint8 value;
        Clock::time_point sentAt;
    };

    void handleConnected();
    void handleError(QAbstractSocket::SocketError error);
    void handleDisconnected();
    void sendWhenDue();
    void noteAcknowledgements();
    void countAcknowledgements();
    void closeWhenAllAcknowledged();
    void reportLoss();
    void finish(int exitStatus, const QString &cause);
    QString messageFor(const QString &cause) const;

    LedOptions options_;
    QTextStream &verboseOutput_;
    QTcpSocket socket_;
    QTimer answerTimeout_;
    QTimer pause_;
    // Polls the kernel's send queue while bytes await their acknowledgement.
    QTimer acknowledgementPoll_;
    std::deque<quint8> waiting_;
    std::deque<SentCommand> unacknowledged_;
    qint64 bytesWritten_ = 0;
    int commandsGiven_ = 0;
    int commandsAcknowledged_ = 0;
    bool connected_ = false;
    bool noMoreCommands_ = false;
    bool finished_ = false;
    QString inputFault_;
};
