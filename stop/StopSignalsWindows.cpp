// The stop events of a console program on Windows, with the promises of
// StopSignals.h. A console's Ctrl+C arrives on a thread of the system's,
// which wakes the poll through a loopback socket pair: select() waits on
// sockets only.
#include "StopSignals.h"

// winsock2.h before windows.h, which would otherwise bring the older
// winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace {

// How a console program ended by Ctrl+C or Ctrl+Break exits on Windows.
constexpr UINT stoppedByConsoleExitCode = 0xC000013A; // STATUS_CONTROL_C_EXIT

// The stop event that arrived, as the C runtime's signal number, and the
// pair that wakes the poll.
std::atomic<int> arrivedStop{0};
SocketSystem::WakeupChannel stopChannel;
bool closingTaken = true;

BOOL WINAPI handleConsoleEvent(DWORD event)
{
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
        signal = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
        signal = SIGBREAK;
        break;
    case CTRL_CLOSE_EVENT:
        if (!closingTaken)
            return FALSE;
        signal = SIGTERM;
        break;
    default:
        return FALSE;
    }
    int none = 0;
    arrivedStop.compare_exchange_strong(none, signal);
    SocketSystem::wake(stopChannel);
    // Windows ends the program as soon as the handler of a closing console
    // returns: this one waits, and the program's own end ends it too.
    if (event == CTRL_CLOSE_EVENT)
        ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(Rules rules)
{
    closingTaken = rules.hangUp;
    const std::optional<SocketSystem::WakeupChannel> channel = SocketSystem::openWakeupChannel();
    // Without the channel, Ctrl+C keeps its default action.
    if (!channel)
        return;
    stopChannel = *channel;
    descriptor_ = channel->readEnd;
    ::SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    if (descriptor_ == SocketSystem::noDescriptor)
        return;
    ::SetConsoleCtrlHandler(handleConsoleEvent, FALSE);
    SocketSystem::closeWakeupChannel(stopChannel);
}

std::optional<int> StopSignals::take()
{
    std::uint8_t wakeups[16];
    while (SocketSystem::receiveSome(descriptor_, wakeups).bytes > 0) { }
    const int signal = arrivedStop.load();
    if (signal == 0)
        return std::nullopt;
    return signal;
}

std::string StopSignals::name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "Ctrl+C";
    case SIGBREAK:
        return "Ctrl+Break";
    case SIGTERM:
        return "the closing of the console";
    default:
        return "signal " + std::to_string(signal);
    }
}

// With the exit code of a console program that Windows ended for Ctrl+C.
// Everything is written by now, and nothing is left to clean up: the
// process ends at once, without waiting for its other threads (the relay
// of standard input may be in the middle of a read).
void StopSignals::endAs(int)
{
    ::TerminateProcess(::GetCurrentProcess(), stoppedByConsoleExitCode);
    ::ExitProcess(stoppedByConsoleExitCode); // not reached
}
