#include "ExitStatus.h"
#include "InputLines.h"
#include "LedNames.h"
#include "LedOptions.h"
#include "LedRun.h"
#include "PollLoop.h"
#include "ProcessSystem.h"
#include "StopSignals.h"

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

// Text that Windows tools save as "Unicode" is UTF-16, with a byte order
// mark first; some save UTF-8 with one. Named as such, as its bytes would
// tell the user nothing.
std::string encodingFault(std::string_view line, int lineNumber)
{
    const std::string must = ": give the commands as ASCII or UTF-8 lines";
    if (lineNumber == 1 && (line.starts_with("\xff\xfe") || line.starts_with("\xfe\xff")))
        return std::string("standard input is UTF-16 (") + (line[0] == '\xff' ? "little" : "big")
            + "-endian, with a byte order mark)" + must;
    if (lineNumber == 1 && line.starts_with("\xef\xbb\xbf"))
        return "standard input begins with a UTF-8 byte order mark" + must + " without one";
    if (line.find('\0') != std::string_view::npos)
        return "line " + std::to_string(lineNumber)
            + " of standard input holds NUL bytes, as UTF-16 text does" + must;
    return {};
}

// Blank lines and # comments are skipped; any other line must be a command.
bool takeInputLine(LedRun &run, std::string_view line, int lineNumber)
{
    if (const std::string fault = encodingFault(line, lineNumber); !fault.empty()) {
        run.endOfCommandsAtFault(fault);
        return false;
    }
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

// After a stop signal, how long the last lines may wait for a standard
// output or error that takes nothing, so that the run still ends at once.
constexpr auto lastLinesGrace = std::chrono::milliseconds(40);

// What the run writes on standard output (the --verbose lines): a failed
// write is kept for the end, and no line is tried after it. A line waits
// for a stream that takes nothing until a stop signal comes, and after one
// (the run counts once more as it stops) no longer than the grace.
class VerboseOutput {
public:
    explicit VerboseOutput(const StopSignals &signals) : signals_(signals) { }

    void write(std::string_view text)
    {
        if (error_.empty())
            error_
                = ProcessSystem::writeStandardOutput(text, signals_.descriptor(), deadline_).error;
    }
    void stopping() { deadline_ = SocketSystem::Clock::now() + lastLinesGrace; }
    const std::string &error() const { return error_; }

private:
    const StopSignals &signals_;
    std::optional<SocketSystem::Clock::time_point> deadline_;
    std::string error_;
};

// One poll over the board connection, standard input and the stop signals,
// until the run is over. Returns the signal that stopped it, if one did.
std::optional<int> drive(
    LedRun &run, StopSignals &signals, VerboseOutput &verbose, bool readingInput)
{
    InputLines lines;
    PollLoop loop;
    const PollLoop::Own stop = loop.watch(signals.descriptor());
    const PollLoop::Own input
        = loop.watch(readingInput ? ProcessSystem::standardInput() : SocketSystem::noDescriptor);
    while (!run.finished()) {
        const bool listening = readingInput && run.wantsInput();
        loop.setWatched(input, listening);
        loop.wait(run.wait());
        if (loop.readiness(stop).readable)
            if (const std::optional<int> signal = signals.take()) {
                verbose.stopping();
                run.stop("stopped by " + StopSignals::name(*signal));
                return signal;
            }
        const SocketSystem::Readiness typed = loop.readiness(input);
        if (listening && (typed.readable || typed.failed))
            readInput(run, lines, readingInput);
        run.advance(loop.connectionReadiness());
    }
    return std::nullopt;
}

std::string outputFault(const std::string &error)
{
    return "korvane-led: standard output cannot be written: " + error + '\n';
}

// --help and --version.
int printOutcome(const LedOptionsOutcome &outcome)
{
    if (outcome.kind == LedOptionsOutcome::Kind::Error) {
        ProcessSystem::writeStandardError(outcome.text);
        return ExitStatus::usage;
    }
    if (const std::string error = ProcessSystem::writeStandardOutput(outcome.text).error;
        !error.empty()) {
        ProcessSystem::writeStandardError(outputFault(error));
        return ExitStatus::outputFailed;
    }
    return ExitStatus::acknowledged;
}

} // namespace

int main(int argc, char *argv[])
{
    // First of all, so that no descriptor of ours becomes standard output.
    const bool inputWasClosed = ProcessSystem::openClosedStandardStreams();
    ProcessSystem::ignoreBrokenPipes();

    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = parseLedOptions(arguments);
    if (const auto *outcome = std::get_if<LedOptionsOutcome>(&parsed))
        return printOutcome(*outcome);
    const LedOptions &options = std::get<LedOptions>(parsed);

    StopSignals signals(StopSignals::Rules{});
    VerboseOutput verbose(signals);
    LedRun run(options, [&verbose](std::string_view text) { verbose.write(text); });
    const bool readingInput = options.commandsFromStandardInput && !inputWasClosed;
    if (options.commandsFromStandardInput && inputWasClosed)
        run.endOfCommandsAtFault("standard input is closed");
    for (const std::uint8_t value : options.commands)
        run.addCommand(value);
    if (!options.commandsFromStandardInput)
        run.endOfCommands();
    run.start();
    std::optional<int> signal = drive(run, signals, verbose, readingInput);

    std::string messages = run.message().empty() ? std::string() : run.message() + '\n';
    if (!verbose.error().empty())
        messages += outputFault(verbose.error());
    // The messages are best effort once a signal asked for the end; before
    // that, a signal that comes while they wait ends the program too.
    const auto deadline
        = signal ? std::optional(SocketSystem::Clock::now() + lastLinesGrace) : std::nullopt;
    if (ProcessSystem::writeStandardError(messages, signals.descriptor(), deadline).cutShort
        && !signal)
        signal = signals.take();
    if (signal)
        signals.endAs(*signal);
    if (run.exitStatus() == ExitStatus::acknowledged && !verbose.error().empty())
        return ExitStatus::outputFailed;
    return run.exitStatus();
}
