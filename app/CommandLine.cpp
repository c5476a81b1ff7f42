#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

constexpr int badUsage = 2;

CommandLine printAndExit(const QString &text, bool toStandardError, int exitStatus)
{
    CommandLine line;
    line.action = CommandLine::Action::PrintAndExit;
    line.text = text;
    line.toStandardError = toStandardError;
    line.exitStatus = exitStatus;
    return line;
}

// The window system's options that QApplication takes from the same command
// line: accepted here and left for it.
void addQtsOwnOptions(QCommandLineParser &parser)
{
    const char *const withValue[] = {"platform", "platformtheme", "display", "style", "stylesheet",
        "geometry", "qwindowgeometry", "qwindowtitle", "qwindowicon"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    QCommandLineOption reverse(QStringLiteral("reverse"));
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Switches the LEDs of a network-attached microcontroller board: type the "
                       "board's IP address and TCP port, press Connection, then LED ON or LED "
                       "OFF."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption host(QStringLiteral("host"),
        QStringLiteral("Put this address into the address box at start."),
        QStringLiteral("address"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Put this port into the port box at start."), QStringLiteral("number"));
    parser.addOptions({host, port});
    addQtsOwnOptions(parser);
    // As Qt reads its own: "-platform xcb" is one option, not eight.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

    const QString program = arguments.value(0, QStringLiteral("korvane-ethernet"));
    if (!parser.parse(arguments))
        return printAndExit(parser.errorText() + QStringLiteral("\nTry '") + program
                + QStringLiteral(" --help' for more.\n"),
            true, badUsage);
    if (!parser.positionalArguments().isEmpty())
        return printAndExit(QStringLiteral("Unexpected argument: %1\nTry '%2 --help' for more.\n")
                                .arg(parser.positionalArguments().first(), program),
            true, badUsage);
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // Without an application object the parser cannot name the program.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QFileInfo(program).fileName());
        return printAndExit(text, false, 0);
    }
    if (parser.isSet(version))
        return printAndExit(
            QStringLiteral("korvane-ethernet %1\n").arg(QCoreApplication::applicationVersion()),
            false, 0);

    CommandLine line;
    if (parser.isSet(host))
        line.host = parser.value(host);
    if (parser.isSet(port))
        line.port = parser.value(port);
    return line;
}
