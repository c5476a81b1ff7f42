#pragma once

#include "SocketSystem.h"

#include <optional>
#include <string>

// The requests to stop that come from outside the program, caught by a
// handler that only notes them: the descriptor becomes readable, for a
// poll or an event loop, and take() tells which arrived. On POSIX these are
// SIGINT, SIGTERM and SIGHUP (StopSignalsPosix.cpp); on Windows the
// console's Ctrl+C, Ctrl+Break and its closing (StopSignalsWindows.cpp),
// given as the C runtime's SIGINT, SIGBREAK and SIGTERM. One instance per
// process; its end gives the signals back their default actions.
class StopSignals {
public:
    // How a program takes them. On Windows only hangUp applies: the console
    // handler takes each event that it takes every time.
    struct Rules {
        // SIGHUP as well as SIGINT and SIGTERM; on Windows, the closing of the
        // console as well as Ctrl+C and Ctrl+Break.
        bool hangUp = true;
        // A signal that was ignored when the program started (nohup, a
        // shell's background job) stays ignored, unless this is set.
        bool evenIfIgnored = false;
        // After the first signal of a kind, the next one takes its default
        // action at once, as when no handler had been set.
        bool secondEndsAtOnce = false;
    };

    explicit StopSignals(Rules rules);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Readable while a signal that take() has not taken arrived; none when
    // the system refused what it needs, and then the signals keep their
    // default actions.
    SocketSystem::Descriptor descriptor() const { return descriptor_; }
    // The next signal that arrived, if one did. Never waits.
    std::optional<int> take();

    // "SIGINT", "SIGTERM", "SIGHUP"; on Windows "Ctrl+C", "Ctrl+Break",
    // "the closing of the console".
    static std::string name(int signal);
    // Ends the program as the signal would have, had it been left alone.
    [[noreturn]] static void endAs(int signal);

private:
    SocketSystem::Descriptor descriptor_ = SocketSystem::noDescriptor;
};
