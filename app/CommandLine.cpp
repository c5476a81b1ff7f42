#include "CommandLine.h"

#include "PortText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdlib>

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

bool isQtsOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(u'-') && !argument.startsWith(u"--")
        && argument != u"-h" && argument != u"-v";
}

bool takesValue(const QString &argument)
{
    return argument == u"--host" || argument == u"--port";
}

// The arguments without Qt's options and their values.
QStringList withoutQtsOptions(const QStringList &arguments)
{
    QStringList ours = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--") {
            ours += arguments.mid(i);
            break;
        }
        if (takesValue(arguments[i]) && i + 1 < arguments.size()) {
            ours << arguments[i] << arguments[i + 1];
            ++i;
            continue;
        }
        if (!isQtsOption(arguments[i])) {
            ours << arguments[i];
            continue;
        }
        const qsizetype next = i + 1;
        if (next < arguments.size() && !arguments[next].startsWith(u'-'))
            i = next;
    }
    return ours;
}

struct Options {
    QCommandLineOption help{QStringList{"h", "help"}};
    QCommandLineOption version{QStringList{"v", "version"}};
    QCommandLineOption host{"host"};
    QCommandLineOption port{"port"};
};

Options describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Switches the LEDs of a network-attached microcontroller board: type the "
                       "board's IP address and TCP port, press Connection, then LED ON or LED "
                       "OFF."));
    Options options;
    options.help = parser.addHelpOption();
    options.version = parser.addVersionOption();
    options.host = QCommandLineOption(QStringLiteral("host"),
        QStringLiteral("Put this address into the address box at start (default 192.168.0.3)."),
        QStringLiteral("address"));
    options.port = QCommandLineOption(QStringLiteral("port"),
        QStringLiteral("Put this port, 1 to 65535, into the port box at start (default 5000)."),
        QStringLiteral("number"));
    parser.addOptions({options.host, options.port});
    return options;
}

QString usageError(const QString &message, const QString &program)
{
    return QStringLiteral("%1\nTry '%2 --help' for more.\n").arg(message, program);
}

bool isPort(const QString &text)
{
    const std::optional<qint32> port = portFromText(text);
    return port && *port >= 1 && *port <= 65535;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const Options options = describeOptions(parser);
    const QString program = arguments.value(0, QStringLiteral("korvane-ethernet"));
    if (!parser.parse(withoutQtsOptions(arguments)))
        return printAndExit(usageError(parser.errorText(), program), true, badUsage);
    if (!parser.positionalArguments().isEmpty())
        return printAndExit(
            usageError(
                QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first()),
                program),
            true, badUsage);
    if (parser.isSet(options.help)) {
        // Without an application object the parser cannot name the program.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QFileInfo(program).fileName());
        return printAndExit(text, false, 0);
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        CommandLine line;
        line.action = CommandLine::Action::PrintHelpWithQtOptions;
        return line;
    }
    if (parser.isSet(options.version))
        return printAndExit(
            QStringLiteral("korvane-ethernet %1\n").arg(QStringLiteral(KORVANE_VERSION)), false, 0);

    CommandLine line;
    if (parser.isSet(options.host)) {
        line.host = parser.value(options.host);
        if (line.host.isEmpty())
            return printAndExit(
                usageError(QStringLiteral("The host is empty."), program), true, badUsage);
    }
    if (parser.isSet(options.port)) {
        line.port = parser.value(options.port);
        if (!isPort(line.port))
            return printAndExit(
                usageError(
                    QStringLiteral("Not a port from 1 to 65535: '%1'.").arg(line.port), program),
                true, badUsage);
    }
    return line;
}

void printHelpWithQtOptions(int argc, char *argv[])
{
    // Qt lists the options of the application object that exists, and the
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(withoutQtsOptions(QApplication::arguments()));
    std::exit(0); // process() has printed the help and exited already
}

QString missingDisplay(const QStringList &arguments)
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return {};
    if (arguments.contains(QStringLiteral("-platform")))
        return {};
    const QString program = QFileInfo(arguments.value(0)).fileName();
    return QStringLiteral("%1: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): run "
                          "it in a desktop session, or see '%1 --help'.\n")
        .arg(program);
}
