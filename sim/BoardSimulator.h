#pragma once

#include "FrameReader.h"
#include "SimulatorOptions.h"

#include <QObject>
#include <QTcpServer>

#include <map>

class QTcpSocket;
class QTextStream;
class QTimer;

// The board's side of the link: takes any number of connections, reads
// each as a stream of LED commands (FrameReader), keeps the board's LED
// value, and prints one line for each event, flushed at once. Bytes skipped
// between commands are reported as one line for each run of them. Each
// client is read a little at a time, so that none can hold up the report
// of another.
class BoardSimulator : public QObject {
    Q_OBJECT

public:
    BoardSimulator(const SimulatorOptions &options, QTextStream &out);

    // Starts listening and prints where; on failure, puts the reason into
    // error for the caller to print.
    bool listen(QString *error);
    // Stops listening and closes every connection.
    void stop();

    // The address and port it listens on, as printed.
    QString listeningOn() const;

signals:
    // What happens, as it is printed: a client, named by its address and
    // port, came or went; a command was carried out (not one that came
    // after --close-after); a line was printed, without its line end.
    void clientConnected(const QString &name);
    void clientDisconnected(const QString &name);
    void commandTaken(quint8 value);
    void printed(const QString &line);

private:
    struct Client {
        QString name;
        FrameReader reader;
        int commands = 0;
        // After --close-after has closed the connection, commands that
        // still arrive are counted, not carried out.
        bool closing = false;
        int ignoredCommands = 0;
        // The malformed run not reported yet: its first bytes and its size.
        QByteArray skippedStart;
        qint64 skippedBytes = 0;
        QTimer *quietTimer = nullptr;
    };

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void take(Client &client, const Frame &frame);
    void report(Client &client, const Frame &frame);
    void reportSkipped(Client &client);
    void finish(QTcpSocket *socket);
    void print(const QString &peer, const QString &event);

    SimulatorOptions options_;
    QTextStream &out_;
    QTcpServer server_;
    std::map<QTcpSocket *, Client> clients_;
    quint8 ledValue_ = 0;
};
