#pragma once

#include "BoardClient.h"

#include <QProcess>
#include <QTimer>

class FakeBoard;

// korvane-led reading commands from its standard input, one process for
// each attempt. It says nothing when it connects: the board's count of
// connections tells.
class LedProcessClient : public BoardClient {
    Q_OBJECT

public:
    LedProcessClient(const QString &program, const FakeBoard &board, QObject *parent = nullptr);
    ~LedProcessClient() override;

    void start(quint16 port) override;
    void press(bool on) override;
    void stop() override;

    // The exit status of the last run, and what it wrote on standard error.
    int lastExitStatus() const { return lastExitStatus_; }
    QByteArray lastError() const { return lastError_; }

private:
    void noteConnection();
    void noteExit(int exitCode, QProcess::ExitStatus status);

    QString program_;
    const FakeBoard &board_;
    QProcess process_;
    QTimer connectionPoll_;
    int connectionsBefore_ = 0;
    bool established_ = false;
    bool stopping_ = false;
    int lastExitStatus_ = -1;
    QByteArray lastError_;
};
