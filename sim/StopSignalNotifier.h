#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM (on Windows, Ctrl+C and Ctrl+Break in the
// console) into a Qt signal, delivered by the event loop instead of inside
// the handler. One instance per process.
class StopSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit StopSignalNotifier(QObject *parent = nullptr);
    ~StopSignalNotifier() override;

signals:
    void received();

private:
    void drain(); // POSIX: reads the pipe that the handler wrote to.

    QSocketNotifier *notifier_ = nullptr;
};
