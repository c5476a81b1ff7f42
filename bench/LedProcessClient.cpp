#include "LedProcessClient.h"

#include "FakeBoard.h"

using namespace std::chrono_literals;

namespace {
// Status 6: the connection ended before every command was acknowledged.
constexpr int connectionLostStatus = 6;
} // namespace

LedProcessClient::LedProcessClient(const QString &program, const FakeBoard &board, QObject *parent)
    : BoardClient(parent), program_(program), board_(board)
{
    connectionPoll_.setInterval(1ms);
    connectionPoll_.setTimerType(Qt::PreciseTimer);
    connect(&connectionPoll_, &QTimer::timeout, this, &LedProcessClient::noteConnection);
    connect(&process_, &QProcess::finished, this, &LedProcessClient::noteExit);
}

LedProcessClient::~LedProcessClient()
{
    stop();
}

void LedProcessClient::start(quint16 port)
{
    established_ = false;
    stopping_ = false;
    connectionsBefore_ = board_.connectionCount();
    process_.start(program_,
        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(port), QStringLiteral("-")});
    if (!process_.waitForStarted(10000))
        qFatal("%s did not start", qPrintable(program_));
    connectionPoll_.start();
}

void LedProcessClient::press(bool on)
{
    if (!established_)
        return;
    process_.write(on ? "on\n" : "off\n");
    // At once, also when the caller runs no events next.
    process_.waitForBytesWritten(1000);
}

// The end of standard input: the program ends once the board has
// acknowledged every command, or when it gives the board up.
void LedProcessClient::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    stopping_ = true;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

void LedProcessClient::noteConnection()
{
    if (board_.connectionCount() == connectionsBefore_)
        return;
    connectionPoll_.stop();
    established_ = true;
    emit up();
}

void LedProcessClient::noteExit(int exitCode, QProcess::ExitStatus status)
{
    connectionPoll_.stop();
    lastExitStatus_ = status == QProcess::NormalExit ? exitCode : -1;
    lastError_ = process_.readAllStandardError();
    if (stopping_)
        return;
    if (lastExitStatus_ == connectionLostStatus)
        emit lost();
    else
        emit failed();
}
