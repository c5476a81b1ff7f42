/*
 * Turns the command line into one run over the board connection, and the run's outcome into the
 * exit status. Commands come from the options and from the lines of standard input, and a single
 * thread polls the connection, the input and the stop signals together, so that none of them holds
 * up the others. The list of commands has to be closed off with endOfCommands() or
 * endOfCommandsAtFault(): main() does it when no input is to be read, readInput() and
 * takeInputLine() do it otherwise.
 */
#include "ExitStatus.h"
#include "InputLines.h"
#include "LedNames.h"
#include "LedOptions.h"
#include "LedRun.h"
#include "ProcessSystem.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Blank lines and # comments are skipped; any other line must be a command.
bool takeInputLine(LedRun &run, std::string_view line, int lineNumber)
{
    const std::string_view text = trimmed(line);
    if (text.empty() || text.starts_with('#'))
        return true;
    const std::optional<std::uint8_t> value = ledValueOfWord(text);
    if (!value) {
        run.endOfCommandsAtFault("line " + std::to_string(lineNumber)
            + " of standard input: unknown command " + quoted(text) + " (on or off)");
        return false;
    }
    run.addCommand(*value);
    return true;
}

// Reads what standard input has now and hands on its lines; after its end
// or a fault, nothing more is read.
void readInput(LedRun &run, InputLines &lines, bool &reading)
{
    std::array<char, InputLines::longestLine> chunk;
    const ProcessSystem::InputRead read = ProcessSystem::readStandardInput(chunk);
    if (read.interrupted)
        return;
    const auto handler = [&run, &lines](std::string_view line) {
        return takeInputLine(run, line, lines.lineNumber());
    };
    if (!read.error.empty()) {
        reading = false;
        run.endOfCommandsAtFault("standard input cannot be read: " + read.error);
    } else if (read.ended) {
        reading = false;
        // A last line can still be refused here; takeInputLine() has then reported the fault, and
        // endOfCommands() must not follow it.
        if (lines.finish(handler))
            run.endOfCommands();
    } else if (!lines.take(std::string_view(chunk.data(), read.bytes), handler)) {
        reading = false;
        // take() also fails when the handler refuses a line; that fault is already reported, and
        // an empty overlongStart() marks the case.
        if (!lines.overlongStart().empty())
            run.endOfCommandsAtFault("line " + std::to_string(lines.lineNumber())
                + " of standard input is longer than " + std::to_string(InputLines::longestLine)
                + " bytes: " + quoted(lines.overlongStart()));
    }
}

// One poll over the board connection, standard input and the stop signals,
// until the run is over. Returns the signal that stopped it, if one did.
std::optional<int> drive(LedRun &run, ProcessSystem::StopSignals &signals, bool readingInput)
{
    InputLines lines;
    while (!run.finished()) {
        const BoardConnection::Wait wait = run.wait();
        SocketSystem::PollSet poll;
        const std::size_t board = poll.add(wait.descriptor, wait.readable, wait.writable);
        const std::size_t stop = poll.add(signals.descriptor(), true, false);
        const bool listening = readingInput && run.wantsInput();
        // An entry without a descriptor keeps the index usable while the run wants no more
        // commands; what is typed meanwhile stays in the kernel.
        const std::size_t input = poll.add(
            listening ? ProcessSystem::standardInput : SocketSystem::noDescriptor, true, false);
        poll.wait(wait.deadline);
        // Signals come first, so that no further input is read and the run is not advanced once
        // one has been taken.
        if (poll.readiness(stop).readable)
            if (const std::optional<int> signal = signals.take()) {
                run.stop("stopped by " + ProcessSystem::StopSignals::name(*signal));
                return signal;
            }
        const SocketSystem::Readiness typed = poll.readiness(input);
        // A failure is read too: the read finds the error or the end, where ignoring it would make
        // the next poll return at once.
        if (listening && (typed.readable || typed.failed))
            readInput(run, lines, readingInput);
        // Needed on every such turn, since new commands or a passed deadline may have to be acted
        // on without news from the board.
        run.advance(poll.readiness(board));
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    // First of all, so that no descriptor of ours becomes standard output.
    const bool inputWasClosed = ProcessSystem::openClosedStandardStreams();
    ProcessSystem::ignoreBrokenPipes();

    // argc may be 0, and the list is then empty instead of starting past its end.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = parseLedOptions(arguments);
    if (const auto *outcome = std::get_if<LedOptionsOutcome>(&parsed)) {
        if (outcome->kind == LedOptionsOutcome::Kind::Error) {
            ProcessSystem::writeStandardError(outcome->text);
            return ExitStatus::usage;
        }
        ProcessSystem::writeStandardOutput(outcome->text);
        return ExitStatus::acknowledged;
    }
    const LedOptions &options = std::get<LedOptions>(parsed);

    ProcessSystem::StopSignals signals;
    LedRun run(options, ProcessSystem::writeStandardOutput);
    const bool readingInput = options.commandsFromStandardInput && !inputWasClosed;
    if (options.commandsFromStandardInput && inputWasClosed)
        run.endOfCommandsAtFault("standard input is closed");
    for (const std::uint8_t value : options.commands)
        run.addCommand(value);
    if (!options.commandsFromStandardInput)
        run.endOfCommands();
    run.start();
    const std::optional<int> signal = drive(run, signals, readingInput);
    // Written before endAs(), so the message is out even if that call ends the process.
    if (!run.message().empty())
        ProcessSystem::writeStandardError(run.message() + '\n');
    if (signal)
        signals.endAs(*signal);
    return run.exitStatus();
}
