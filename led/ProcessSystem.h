#pragma once

#include "SocketSystem.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What korvane-led asks of the operating system beyond the board
// connection: its standard streams and the signals that stop it. Every
// such call is made in ProcessSystemPosix.cpp.
namespace ProcessSystem {

using SocketSystem::Descriptor;

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no socket or descriptor of ours ever takes their place.
// Returns whether standard input was closed.
bool openClosedStandardStreams();

// A write to a reader that went away fails with an error instead of
// killing the program.
void ignoreBrokenPipes();

// What a poll waits on for standard input: descriptor 0 itself, or on
// Windows a socket that a thread of ours relays standard input to (started
// by the first call, so that a run without - leaves its input alone).
Descriptor standardInput();

// What one read of standard input found.
struct InputRead {
    std::size_t bytes = 0;
    bool ended = false;
    bool interrupted = false; // nothing yet; try again when it is readable
    std::string error; // the system's words, when the read failed
};
InputRead readStandardInput(std::span<char> buffer);

// What a write of a whole text to a standard stream came to. A reader that
// went away (a broken pipe) is no failure: nobody is left to miss the text.
struct Written {
    bool cutShort = false; // given up for a stop signal or the deadline
    std::string error; // the system's words, when the write failed
};
// Each waits while the stream takes nothing (a pipe that nobody reads), but
// gives up once a stop signal is pending on stopSignals (it stays pending,
// for the caller's next poll) or the deadline has come. On Windows a write
// cannot be watched so: it waits for the stream.
Written writeStandardOutput(std::string_view text,
    Descriptor stopSignals = SocketSystem::noDescriptor,
    std::optional<SocketSystem::Clock::time_point> deadline = std::nullopt);
Written writeStandardError(std::string_view text,
    Descriptor stopSignals = SocketSystem::noDescriptor,
    std::optional<SocketSystem::Clock::time_point> deadline = std::nullopt);

// SIGINT, SIGTERM and SIGHUP, taken as readable events of a descriptor
// instead of interrupting the program where it stands.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    Descriptor descriptor() const { return descriptor_; }
    // The signal that arrived, if one did.
    std::optional<int> take();
    // "SIGINT", "SIGTERM", "SIGHUP".
    static std::string name(int signal);
    // Ends the program as the signal would have, had it been left alone.
    [[noreturn]] void endAs(int signal);

private:
    Descriptor descriptor_ = SocketSystem::noDescriptor;
};

} // namespace ProcessSystem
