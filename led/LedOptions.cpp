/*
 * Turns a command line into checked settings for a run, or into a text to show instead: help,
 * version or an error. The work goes in two passes: parse() sorts the arguments into raw option
 * texts, flags and words, then parseLedOptions() converts and range-checks those texts. The first
 * fault found ends the work, and its message leaves through usageError(). Text from the command
 * line goes through printable() or quoted() before it enters a message, or is a known option name
 * by then.
 */
#include "LedOptions.h"

#include "BoardHost.h"
#include "LedNames.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// The help text and the time-out message spell these limits out by hand, so a change here must be
// made there too.
constexpr int longestPauseMs = 3'600'000;
constexpr double longestTimeoutSeconds = 3600;
// Counted in bytes of the input, before escaping: a quote of 40 unprintable bytes grows to 160
// characters.
constexpr std::size_t longestQuote = 40;

// Laid out as help2man reads it: the usage line, what the program does,
// then the options, each with its value and its default.
constexpr std::string_view helpText
    = "Usage: korvane-led [options] COMMAND...\n"
      "Switches the LEDs of a network-attached board: sends each COMMAND (on or off)\n"
      "over one TCP connection, in the order given, and exits 0 only once the board\n"
      "has acknowledged every one. A single - instead reads the commands from\n"
      "standard input, one a line.\n"
      "\n"
      "Options:\n"
      "  -h, --help           Displays this help.\n"
      "  -v, --version        Displays version information.\n"
      "  --host <address>     The board's address or host name (default 192.168.0.3).\n"
      "  --port <number>      The board's TCP port, 1 to 65535 (default 5000).\n"
      "  --pause <ms>         Milliseconds from one command to the next, 0 to 3600000\n"
      "                       (default 200).\n"
      "  --timeout <seconds>  Seconds that the name lookup and the connection attempt\n"
      "                       may take together (default 3).\n"
      "  --verbose            Print a line for each command once the board has\n"
      "                       acknowledged it.\n";

LedOptionsOutcome usageError(const std::string &message)
{
    return {LedOptionsOutcome::Kind::Error,
        "korvane-led: " + message + "\nTry 'korvane-led --help' for more.\n"};
}

// The whole text must be a number within both bounds. "80x" fails because reading stops before its
// end, "" and "+80" because no number starts there, and a number too large for int because
// from_chars reports it.
std::optional<int> wholeNumber(std::string_view text, int lowest, int highest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest
        || value > highest)
        return std::nullopt;
    return value;
}

// Seconds, a fraction allowed, as a whole number of milliseconds.
std::optional<std::chrono::milliseconds> positiveSeconds(std::string_view text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Written as !(seconds > 0) so that "nan", which from_chars accepts, is refused as well; "inf"
    // falls to the upper limit.
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0)
        || seconds > longestTimeoutSeconds)
        return std::nullopt;
    const auto milliseconds = std::chrono::milliseconds(std::llround(seconds * 1000));
    // A tiny positive value can round to nothing: 0.0004 s is 0.4 ms, which becomes 0 and is
    // refused, while 2.5 s becomes 2500 ms.
    if (milliseconds.count() < 1)
        return std::nullopt;
    return milliseconds;
}

// The options and words of one command line, before their values are read.
struct Parsed {
    bool help = false;
    bool version = false;
    bool verbose = false;
    // Views into the caller's arguments, not copies, so they hold only as long as those do. An
    // empty optional means the option was not given; "--host=" gives a present but empty text.
    std::optional<std::string_view> host, port, pause, timeout;
    std::vector<std::string_view> words;
    std::string error;
};

// Returns the place in parsed where the option's text belongs, or null for a name that takes no
// value; parse() writes through it.
std::optional<std::string_view> *valueOption(Parsed &parsed, std::string_view name)
{
    if (name == "host")
        return &parsed.host;
    if (name == "port")
        return &parsed.port;
    if (name == "pause")
        return &parsed.pause;
    if (name == "timeout")
        return &parsed.timeout;
    return nullptr;
}

bool *flagOption(Parsed &parsed, std::string_view name)
{
    if (name == "help" || name == "help-all" || name == "h" || name == "?")
        return &parsed.help;
    if (name == "version" || name == "v")
        return &parsed.version;
    if (name == "verbose")
        return &parsed.verbose;
    return nullptr;
}

// Options as "--name value" or "--name=value", short flags alone or
// together ("-hv"), "--" before words that begin with a dash; the last of
// a repeated option counts. Parsing stops at the first error.
Parsed parse(std::span<const std::string_view> arguments)
{
    Parsed parsed;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size() && parsed.error.empty(); ++index) {
        const std::string_view argument = arguments[index];
        // A lone "-" is a word here, not an option, and so is an empty argument. After "--", words
        // such as "-x" land here too.
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            parsed.words.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            const std::size_t equals = body.find('=');
            // Without "=", find() gives npos and the name is the whole body. "--port=80" has it at
            // 4, so the name is "port" and the value "80".
            const std::string_view name = body.substr(0, equals);
            if (auto *value = valueOption(parsed, name)) {
                if (equals != std::string_view::npos)
                    *value = body.substr(equals + 1);
                else if (index + 1 < arguments.size())
                    *value = arguments[++index];
                else
                    parsed.error = "Missing value after '--" + std::string(name) + "'.";
            } else if (bool *flag = flagOption(parsed, name); flag && name.size() > 1) {
                if (equals != std::string_view::npos)
                    parsed.error = "Unexpected value after '--" + std::string(name) + "'.";
                *flag = true;
            } else {
                parsed.error = "Unknown option " + quoted(name) + ".";
            }
        } else {
            // Each letter is looked up as a name of its own, so "-hv" sets help and version.
            // Options that take a value have no short form.
            for (const char letter : argument.substr(1)) {
                bool *flag = flagOption(parsed, std::string_view(&letter, 1));
                if (!flag) {
                    parsed.error = "Unknown option " + quoted(std::string_view(&letter, 1)) + ".";
                    break;
                }
                *flag = true;
            }
        }
    }
    return parsed;
}

} // namespace

// Backslash and quote are escaped along with the unprintable bytes, so an escape in the result
// can't be confused with typed text. A newline, 0x0a, comes out as \x0a.
std::string printable(std::string_view text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string quote;
    for (const char c : text.substr(0, longestQuote)) {
        // Where char is signed, a byte from 0x80 up would be negative, and shifting it would give
        // a negative index into hexDigits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '\'') {
            quote += c;
        } else {
            quote += "\\x";
            quote += hexDigits[byte >> 4];
            quote += hexDigits[byte & 0xf];
        }
    }
    if (text.size() > longestQuote)
        quote += "...";
    return quote;
}

std::string quoted(std::string_view text)
{
    std::string shown = printable(text);
    // Must be the same test that printable() uses to add its "...", or the resize below would cut
    // off real text.
    const bool cut = text.size() > longestQuote;
    if (cut)
        shown.resize(shown.size() - 3); // its "..." goes after the quote
    // Appended in turn: GCC 12 at -O3 takes "'" + shown for an overlapping
    // copy and warns falsely (-Wrestrict).
    std::string quote = "'";
    quote += shown;
    quote += '\'';
    if (cut)
        quote += "...";
    return quote;
}

std::variant<LedOptions, LedOptionsOutcome> parseLedOptions(
    std::span<const std::string_view> arguments)
{
    const Parsed parsed = parse(arguments);
    if (!parsed.error.empty())
        return usageError(parsed.error);
    // Help and version are settled before any value is read, so "--port 0 --help" still shows the
    // help, and help wins when both are given. A fault found by parse() comes before either.
    if (parsed.help)
        return LedOptionsOutcome{LedOptionsOutcome::Kind::Help, std::string(helpText)};
    if (parsed.version)
        return LedOptionsOutcome{
            LedOptionsOutcome::Kind::Version, "korvane-led " KORVANE_VERSION "\n"};

    // An option that was not given leaves its member as LedOptions sets it.
    LedOptions options;
    if (parsed.host) {
        options.host = boardHostFromText(*parsed.host);
        if (options.host.empty())
            return usageError("the host is empty");
    }
    if (parsed.port) {
        const std::optional<int> port = wholeNumber(*parsed.port, 1, 65535);
        if (!port)
            return usageError("not a port from 1 to 65535: " + printable(*parsed.port));
        // The range check above makes this narrowing lossless.
        options.port = static_cast<std::uint16_t>(*port);
    }
    if (parsed.pause) {
        const std::optional<int> pause = wholeNumber(*parsed.pause, 0, longestPauseMs);
        if (!pause)
            return usageError("not a pause from 0 to " + std::to_string(longestPauseMs)
                + " ms: " + printable(*parsed.pause));
        options.pause = std::chrono::milliseconds(*pause);
    }
    if (parsed.timeout) {
        const auto timeout = positiveSeconds(*parsed.timeout);
        if (!timeout)
            return usageError(
                "not a time-out of more than 0 and at most 3600 s: " + printable(*parsed.timeout));
        options.timeout = *timeout;
    }
    options.verbose = parsed.verbose;

    if (parsed.words.empty())
        return usageError("no command given (on, off, or - for standard input)");
    // Only a "-" that stands alone selects standard input; beside other words it is looked up as a
    // command like them.
    if (parsed.words.size() == 1 && parsed.words.front() == "-") {
        options.commandsFromStandardInput = true;
        return options;
    }
    for (const std::string_view word : parsed.words) {
        const std::optional<std::uint8_t> value = ledValueOfWord(word);
        if (!value)
            return usageError(
                "unknown command " + quoted(word) + " (on, off, or - alone for standard input)");
        options.commands.push_back(*value);
    }
    return options;
}
