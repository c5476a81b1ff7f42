#pragma once

#include <QByteArray>

class QWidget;

// Queues clicks on "LED ON" and "LED OFF" of a window in a fixed random
// pattern, which goes on from one call to the next, as clicks made while
// the window is busy wait in its event queue.
class PressPattern {
public:
    // Queues that many clicks; returns the commands they must send, in order.
    QByteArray queue(QWidget *window, int count);

private:
    quint32 state_ = 0x9e3779b9;
};
