#include "SimulatorOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <limits>
#include <optional>

namespace {

std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

OptionsOutcome error(const QCommandLineParser &parser, const QString &message)
{
    return {OptionsOutcome::Kind::Error, message + QStringLiteral("\n\n") + parser.helpText()};
}

} // namespace

std::variant<SimulatorOptions, OptionsOutcome> parseSimulatorOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the LED board: listens for the tool and prints each command it receives."));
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
    parser.addOptions({host, port, closeAfter});

    if (!parser.parse(arguments))
        return error(parser, parser.errorText());
    if (parser.isSet(help))
        return OptionsOutcome{OptionsOutcome::Kind::Help, parser.helpText()};
    // Only the parser can list Qt's own options; it prints them and exits 0.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(arguments);
    if (parser.isSet(version))
        return OptionsOutcome{OptionsOutcome::Kind::Version,
            QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
                + u'\n'};
    if (!parser.positionalArguments().isEmpty())
        return error(
            parser, QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first());

    SimulatorOptions options;
    if (!options.host.setAddress(parser.value(host)))
        return error(parser, QStringLiteral("Not an IP address: ") + parser.value(host));
    const std::optional<int> portNumber = wholeNumber(parser.value(port), 0, 65535);
    if (!portNumber)
        return error(parser, QStringLiteral("Not a port from 0 to 65535: ") + parser.value(port));
    options.port = static_cast<quint16>(*portNumber);
    if (parser.isSet(closeAfter)) {
        const std::optional<int> count
            = wholeNumber(parser.value(closeAfter), 1, std::numeric_limits<int>::max());
        if (!count)
            return error(
                parser, QStringLiteral("Not a positive count: ") + parser.value(closeAfter));
        options.closeAfter = *count;
    }
    return options;
}
