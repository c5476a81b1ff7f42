#pragma once

#include "SocketSystem.h"
#include "StopSignals.h"

#include <functional>
#include <optional>
#include <thread>

// Turns SIGTERM, SIGINT and SIGHUP into a request to close, as a session
// manager's logout, a terminal's Ctrl+C or its hang-up ask a program to
// end: the window then sends the commands still queued and lets go of the
// board before the program ends. After that, the program ends as the
// signal would have ended it (endAsSignalled), so that whoever sent it
// sees what they expect. A second signal of the same kind ends the program
// at once; a signal ignored when the program started (nohup) stays
// ignored. One instance per process. On Windows, where a window program
// has no console to take Ctrl+C from, it watches nothing.
class CloseOnSignal {
public:
    // Calls onSignal on a thread of its own, once, when the first of the
    // signals arrives.
    explicit CloseOnSignal(std::function<void()> onSignal);
    ~CloseOnSignal();
    CloseOnSignal(const CloseOnSignal &) = delete;
    CloseOnSignal &operator=(const CloseOnSignal &) = delete;

    // The signal that asked for the close, or 0 while none has.
    static int receivedSignal();

    // Ends the process with the default action of the signal, as if no
    // handler had ever caught it. Returns only for 0.
    static void endAsSignalled(int signal);

private:
    void watch();

    std::function<void()> onSignal_;
    std::optional<StopSignals> signals_;
    // Wakes the watcher for its end.
    std::optional<SocketSystem::WakeupChannel> end_;
    std::thread watcher_;
};
