#pragma once

#include <QObject>

// A program that connects to a board and sends it LED commands, as the
// lossy-link benchmark drives it: the window's link, or korvane-led.
class BoardClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts an attempt to 127.0.0.1 at the port; returns at once.
    virtual void start(quint16 port) = 0;
    // Sends one command over the established connection.
    virtual void press(bool on) = 0;
    // Ends the connection as its user would, once what was sent is
    // acknowledged or the program gives up.
    virtual void stop() = 0;

signals:
    void up();
    // The established connection ended: the program says the board is gone.
    void lost();
    // The attempt failed before a connection was established.
    void failed();
};
