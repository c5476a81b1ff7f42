#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal, delivered by the event loop
// instead of inside the signal handler. One instance per process.
class StopSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit StopSignalNotifier(QObject *parent = nullptr);
    ~StopSignalNotifier() override;

signals:
    void received();

private:
    void drain();

    QSocketNotifier *notifier_ = nullptr;
};
