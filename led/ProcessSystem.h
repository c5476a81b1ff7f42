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

inline constexpr Descriptor standardInput = 0;

// What one read of standard input found.
struct InputRead {
    std::size_t bytes = 0;
    bool ended = false;
    bool interrupted = false; // nothing yet; try again when it is readable
    std::string error; // the system's words, when the read failed
};
InputRead readStandardInput(std::span<char> buffer);

// Whole texts; a reader that went away is not an error of ours.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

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
