#pragma once

#include <QTcpServer>
#include <QTcpSocket>

// A listener on 127.0.0.1 that never accepts and whose accept queue is
// already full, so that the kernel leaves every further connection attempt
// unanswered: the board that never replies.
class UnansweringListener {
public:
    UnansweringListener();

    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    QTcpSocket filler_;
    QTcpSocket secondFiller_;
};
