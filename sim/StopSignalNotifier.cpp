#include "StopSignalNotifier.h"

#include <QSocketNotifier>

#ifdef Q_OS_WIN

#include <windows.h>

namespace {

StopSignalNotifier *notifierOfProcess = nullptr;

// Windows calls this on a thread of its own for Ctrl+C and Ctrl+Break in
// the console; the event loop then delivers the stop.
BOOL WINAPI forwardConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    QMetaObject::invokeMethod(
        notifierOfProcess, &StopSignalNotifier::received, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

StopSignalNotifier::StopSignalNotifier(QObject *parent) : QObject(parent)
{
    notifierOfProcess = this;
    SetConsoleCtrlHandler(forwardConsoleEvent, TRUE);
}

StopSignalNotifier::~StopSignalNotifier()
{
    SetConsoleCtrlHandler(forwardConsoleEvent, FALSE);
    notifierOfProcess = nullptr;
}

#else

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to this pipe; the event loop reads it.
int signalPipe[2] = {-1, -1};

extern "C" void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

StopSignalNotifier::StopSignalNotifier(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        qFatal("cannot create the signal pipe");
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignalNotifier::drain);

    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignalNotifier::~StopSignalNotifier()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
}

void StopSignalNotifier::drain()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
    emit received();
}

#endif
