#pragma once

#include "FrameReader.h"
#include "SimulatorOptions.h"

#include <QObject>
#include <QTcpServer>

#include <map>

class QTcpSocket;
class QTextStream;

// The board's side of the link: takes any number of connections, reads
// each as a stream of two-byte frames, keeps the board's LED value, and
// prints one line for each event, flushed at once.
class BoardSimulator : public QObject {
    Q_OBJECT

public:
    BoardSimulator(const SimulatorOptions &options, QTextStream &out);

    // Starts listening and prints where; on failure, the reason.
    bool listen(QString *error);
    // Stops listening and closes every connection.
    void stop();

private:
    struct Client {
        QString name;
        FrameReader reader;
        int commands = 0;
    };

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void report(const Client &client, const Frame &frame);
    void finish(QTcpSocket *socket);
    void print(const QString &peer, const QString &event);

    SimulatorOptions options_;
    QTextStream &out_;
    QTcpServer server_;
    std::map<QTcpSocket *, Client> clients_;
    quint8 ledValue_ = 0;
};
