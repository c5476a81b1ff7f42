#pragma once

#include "StopSignals.h"

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM (on Windows, Ctrl+C and Ctrl+Break in the
// console) into a Qt signal, delivered by the event loop instead of inside
// the handler; also when the simulator was started with them ignored, as a
// script's background job is. One instance per process.
class StopSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit StopSignalNotifier(QObject *parent = nullptr);

signals:
    void received();

private:
    void take();

    StopSignals signals_;
    QSocketNotifier *notifier_ = nullptr;
};
