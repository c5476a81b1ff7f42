/*
 * Turns the command line into SimulatorOptions, or into an EarlyExit holding the text to print.
 * The parser is first filled with the options and then only parses; the checks after it run in a
 * fixed order and the first that applies decides: parse errors, help, version, stray arguments,
 * then the values of host, port and close-after. The defaults of host and port pass through the
 * same checks as typed values.
 */
#include "SimulatorOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdlib>
#include <limits>
#include <optional>

namespace {

constexpr int badUsage = 2;

std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    // toInt takes the whole text or fails, so 12x gives nothing, and so does a number too big for
    // an int.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

QString helpText(const QCommandLineParser &parser)
{
    return helpText(parser, QCoreApplication::applicationName());
}

EarlyExit error(const QCommandLineParser &parser, const QString &message)
{
    return {message + QStringLiteral("\n\n") + helpText(parser), true, badUsage};
}

// Only the parser of an application object can list Qt's own options; it
// prints them and exits 0.
[[noreturn]] void printHelpWithQtOptions(QCommandLineParser &parser, const QStringList &arguments)
{
    // QCoreApplication keeps references to count and names, so they are declared before it and
    // outlive it.
    int count = 1;
    QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    char *names[] = {program.data(), nullptr};
    QCoreApplication app(count, names);
    parser.process(arguments);
    std::exit(0); // process() has printed the help and exited already
}

} // namespace

std::variant<SimulatorOptions, EarlyExit> parseSimulatorOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the LED board: listens for the tool and prints each command it receives."));
    // Qt's -geometry is a word of one dash.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption host(QStringLiteral("host"),
        QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Port to listen on, 0 for any free one (default 5000)."),
        QStringLiteral("number"), QStringLiteral("5000"));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"),
        QStringLiteral("Close each connection after this many commands."), QStringLiteral("count"));
    const QCommandLineOption window(QStringLiteral("window"),
        QStringLiteral("Also show the board in a window: its LED lit or dark, where it listens, "
                       "its clients and the last lines it printed."));
    // Declared so that the parser accepts it, since it sees the arguments before Qt takes its own
    // out; the value is not read here.
    const QCommandLineOption geometry(QStringLiteral("geometry"),
        QStringLiteral("With --window, on X11: the window's place, as X programs take it (-0+0 "
                       "is the top right corner)."),
        QStringLiteral("geometry"));
    parser.addOptions({host, port, closeAfter, window, geometry});

    // parse() only records what it finds; process() would itself print and exit, and needs an
    // application object.
    if (!parser.parse(arguments))
        return error(parser, parser.errorText());
    if (parser.isSet(help))
        return EarlyExit{helpText(parser)};
    // addHelpOption added this one too but returns only the plain help option, so it is asked for
    // by name.
    if (parser.isSet(QStringLiteral("help-all")))
        printHelpWithQtOptions(parser, arguments);
    if (parser.isSet(version))
        return EarlyExit{versionText(QCoreApplication::applicationName())};
    if (!parser.positionalArguments().isEmpty())
        return error(
            parser, QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first());

    SimulatorOptions options;
    // Takes a written-out IP address only; a host name such as localhost is refused.
    if (!options.host.setAddress(parser.value(host)))
        return error(parser, QStringLiteral("Not an IP address: ") + parser.value(host));
    // The range keeps the cast to quint16 below from losing anything.
    const std::optional<int> portNumber = wholeNumber(parser.value(port), 0, 65535);
    if (!portNumber)
        return error(parser, QStringLiteral("Not a port from 0 to 65535: ") + parser.value(port));
    options.port = static_cast<quint16>(*portNumber);
    if (parser.isSet(closeAfter)) {
        // Zero is refused when typed; in the options it stands for no limit.
        const std::optional<int> count
            = wholeNumber(parser.value(closeAfter), 1, std::numeric_limits<int>::max());
        if (!count)
            return error(
                parser, QStringLiteral("Not a positive count: ") + parser.value(closeAfter));
        options.closeAfter = *count;
    }
    options.window = parser.isSet(window);
    return options;
}
