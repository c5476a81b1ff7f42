#pragma once

#include "AnswerTimeLimit.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What korvane-led was asked to do on its command line.
struct LedOptions {
    // As the resolver is to read it (see BoardHost.h).
    std::string host = "192.168.0.3";
    std::uint16_t port = 5000;
    // Between the sending of one command and the next.
    std::chrono::milliseconds pause{200};
    // How long the name lookup and the connect may take together.
    std::chrono::milliseconds timeout = answerTimeLimit;
    bool verbose = false;
    // The LED values to send, in order; empty when they come from standard
    // input, one a line.
    std::vector<std::uint8_t> commands;
    bool commandsFromStandardInput = false;
};

// Why there is nothing to run, and what to print.
struct LedOptionsOutcome {
    enum class Kind { Help, Version, Error };
    Kind kind;
    std::string text;
};

// The arguments after the program's name.
std::variant<LedOptions, LedOptionsOutcome> parseLedOptions(
    std::span<const std::string_view> arguments);

// A text from outside, fit to be shown on a terminal: at most its first 40
// bytes, each byte that is not printable ASCII (and each quote and
// backslash) written as \xNN, and "..." after a text that was cut.
std::string printable(std::string_view text);
// The same in single quotes, the "..." after them.
std::string quoted(std::string_view text);
