#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

// Standard input read a line at a time, each as soon as it arrives, while
// the event loop goes on: from a pipe, a terminal or a file alike.
class StandardInputLines : public QObject {
    Q_OBJECT

public:
    explicit StandardInputLines(QObject *parent = nullptr);

signals:
    // Without its line end; a last line without one counts too.
    void lineRead(const QString &line);
    void ended();

private:
    void readAvailable();

    QSocketNotifier notifier_;
    QByteArray unfinishedLine_;
};
