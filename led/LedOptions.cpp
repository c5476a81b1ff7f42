#include "LedOptions.h"

#include "HostText.h"
#include "LedCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>

namespace {

constexpr int longestPauseMs = 3'600'000;
constexpr double longestTimeoutSeconds = 3600;

std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Seconds, a fraction allowed, as a whole number of milliseconds.
std::optional<std::chrono::milliseconds> positiveSeconds(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > longestTimeoutSeconds)
        return std::nullopt;
    const auto milliseconds = std::chrono::milliseconds(qRound64(seconds * 1000));
    if (milliseconds.count() < 1)
        return std::nullopt;
    return milliseconds;
}

LedOptionsOutcome usageError(const QString &message)
{
    return {LedOptionsOutcome::Kind::Error,
        QStringLiteral("korvane-led: %1\nTry 'korvane-led --help' for more.\n").arg(message)};
}

} // namespace

int ledValueOfCommand(const QString &word)
{
    if (word.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        return LedCommand::on;
    if (word.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return LedCommand::off;
    return -1;
}

std::variant<LedOptions, LedOptionsOutcome> parseLedOptions(const QStringList &arguments)
{
    const LedOptions defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Switches the LEDs of a network-attached board: sends each COMMAND (on or off) over one "
        "TCP connection, and exits 0 only once the board has acknowledged every one."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption host(QStringLiteral("host"),
        QStringLiteral("The board's address or host name (default %1).").arg(defaults.host),
        QStringLiteral("address"), defaults.host);
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The board's TCP port, 1 to 65535 (default %1).").arg(defaults.port),
        QStringLiteral("number"), QString::number(defaults.port));
    const QCommandLineOption pause(QStringLiteral("pause"),
        QStringLiteral("Milliseconds from one command to the next, 0 to %1 (default %2).")
            .arg(longestPauseMs)
            .arg(defaults.pause.count()),
        QStringLiteral("ms"), QString::number(defaults.pause.count()));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
        QStringLiteral("Seconds the board may take to answer the connection attempt (default "
                       "%1).")
            .arg(defaults.timeout.count() / 1000),
        QStringLiteral("seconds"), QString::number(defaults.timeout.count() / 1000));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
        QStringLiteral("Print a line for each command once the board has acknowledged it."));
    parser.addOptions({host, port, pause, timeout, verbose});
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
        QStringLiteral("on or off, sent in the order given; - alone reads commands from standard "
                       "input, one a line."),
        QStringLiteral("COMMAND..."));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return LedOptionsOutcome{LedOptionsOutcome::Kind::Help, parser.helpText()};
    // Only the parser can list Qt's own options; it prints them and exits 0.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(arguments);
    if (parser.isSet(version))
        return LedOptionsOutcome{LedOptionsOutcome::Kind::Version,
            QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
                + u'\n'};

    LedOptions options;
    options.host = hostFromText(parser.value(host));
    if (options.host.isEmpty())
        return usageError(QStringLiteral("the host is empty"));
    const std::optional<int> portNumber = wholeNumber(parser.value(port), 1, 65535);
    if (!portNumber)
        return usageError(QStringLiteral("not a port from 1 to 65535: ") + parser.value(port));
    options.port = static_cast<quint16>(*portNumber);
    const std::optional<int> pauseMs = wholeNumber(parser.value(pause), 0, longestPauseMs);
    if (!pauseMs)
        return usageError(QStringLiteral("not a pause from 0 to %1 ms: %2")
                              .arg(longestPauseMs)
                              .arg(parser.value(pause)));
    options.pause = std::chrono::milliseconds(*pauseMs);
    const auto timeoutMs = positiveSeconds(parser.value(timeout));
    if (!timeoutMs)
        return usageError(QStringLiteral("not a time-out of more than 0 and at most %1 s: %2")
                              .arg(longestTimeoutSeconds)
                              .arg(parser.value(timeout)));
    options.timeout = *timeoutMs;
    options.verbose = parser.isSet(verbose);

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return usageError(QStringLiteral("no command given (on, off, or - for standard input)"));
    if (words == QStringList{QStringLiteral("-")}) {
        options.commandsFromStandardInput = true;
        return options;
    }
    for (const QString &word : words) {
        const int value = ledValueOfCommand(word);
        if (value < 0)
            return usageError(QStringLiteral("unknown command '%1' (on, off, or - alone for "
                                             "standard input)")
                                  .arg(word));
        options.commands << static_cast<quint8>(value);
    }
    return options;
}
