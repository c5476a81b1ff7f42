#pragma once

#include "SocketSystem.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What korvane-led asks of the operating system beyond the board
// connection and the stop signals (StopSignals.h): its standard streams.
// Every such call is made in ProcessSystemPosix.cpp
// (ProcessSystemWindows.cpp on Windows).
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

} // namespace ProcessSystem
