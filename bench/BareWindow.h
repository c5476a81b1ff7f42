#pragma once

#include <QWidget>

class QAbstractButton;
class QTcpSocket;

// The floor the benchmarks measure against: a window of the same widgets,
// at the same places, whose "LED ON" only writes two bytes to a connected
// socket. No link thread, no pause, no status.
class BareWindow : public QWidget {
public:
    explicit BareWindow(QWidget *parent = nullptr);

    // Where "LED ON" writes; unset, it writes nowhere.
    void setSocket(QTcpSocket *socket) { socket_ = socket; }
    QAbstractButton *ledOn() const { return ledOn_; }

private:
    QTcpSocket *socket_ = nullptr;
    QAbstractButton *ledOn_ = nullptr;
};
