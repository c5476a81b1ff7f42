/*
 * Sorts the arguments into the program's own and Qt's, answers help, version and mistakes without
 * opening a window, and otherwise yields the texts for the address and port boxes. Parsing and the
 * display check both start from the same split: one feeds the program's half to
 * QCommandLineParser, the other searches Qt's half for a platform or display. The argument list
 * itself is only read, so Qt's options are still on it when an application object is made. Help
 * with Qt's options is the exception: it makes that object here and ends the process.
 */
#include "CommandLine.h"

#include "PortText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdlib>

namespace {

constexpr int badUsage = 2;

// Prints nothing itself: it only fills in the result, and host and port stay null.
CommandLine printAndExit(const QString &text, bool toStandardError, int exitStatus)
{
    CommandLine line;
    line.action = CommandLine::Action::PrintAndExit;
    line.exit = {text, toStandardError, exitStatus};
    return line;
}

// Qt's own options, as Qt 6.4 and its xcb platform take them: with one
// dash or two, and the value as the next argument. Only -style,
// -stylesheet and -qmljsdebugger take "=value" too.
struct QtsOption {
    QLatin1StringView name;
    bool takesValue;
    // Rows that leave this out get false, which makes "--platform=offscreen" a mistake while
    // "--style=fusion" passes.
    bool takesEqualsValue = false;
};

// Names stand without dashes, as optionName returns them. A wrong takesValue would make
// splitArguments swallow one of our arguments or leave a value behind as an unexpected one.
constexpr QtsOption qtsOptions[] = {
    {QLatin1StringView("cmap"), false},
    {QLatin1StringView("display"), true},
    {QLatin1StringView("dograb"), false},
    {QLatin1StringView("geometry"), true},
    {QLatin1StringView("icon"), true},
    {QLatin1StringView("im"), true},
    {QLatin1StringView("name"), true},
    {QLatin1StringView("ncols"), true},
    {QLatin1StringView("nograb"), false},
    {QLatin1StringView("platform"), true},
    {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true},
    {QLatin1StringView("plugin"), true},
    {QLatin1StringView("qmljsdebugger"), true, true},
    {QLatin1StringView("qwindowgeometry"), true},
    {QLatin1StringView("qwindowicon"), true},
    {QLatin1StringView("qwindowtitle"), true},
    {QLatin1StringView("reverse"), false},
    {QLatin1StringView("session"), true},
    {QLatin1StringView("style"), true, true},
    {QLatin1StringView("stylesheet"), true, true},
    {QLatin1StringView("title"), true},
    {QLatin1StringView("visual"), true},
    {QLatin1StringView("widgetcount"), false},
};

// The option's name without its dashes and without an "=value".
QStringView optionName(const QString &argument)
{
    // The argument must begin with a dash, as at least one character is cut off. The result is a
    // view into the argument and must not outlive it.
    QStringView name(argument);
    name = name.sliced(name.startsWith(u"--") ? 2 : 1);
    return name.first(name.contains(u'=') ? name.indexOf(u'=') : name.size());
}

const QtsOption *knownQtsOption(const QString &argument)
{
    if (!argument.startsWith(u'-'))
        return nullptr;
    const QStringView name = optionName(argument);
    for (const QtsOption &option : qtsOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

bool hasEqualsValue(const QString &argument)
{
    return argument.contains(u'=');
}

// Qt's options are its known ones, with one dash or two, and every other
// option with a single dash (-h and -v are ours).
bool isQtsOption(const QString &argument)
{
    // A known option with an "=value" it does not take is deliberately not Qt's here:
    // "-platform=offscreen" stays among ours, where qtsOptionWithEqualsValue finds it.
    if (const QtsOption *option = knownQtsOption(argument))
        return !hasEqualsValue(argument) || option->takesEqualsValue;
    return argument.size() > 1 && argument.startsWith(u'-') && !argument.startsWith(u"--")
        && argument != u"-h" && argument != u"-v";
}

// Whether the word after Qt's option is its value: as Qt's list says, or,
// for a single-dash option Qt does not list, when the word is no option.
bool takesNextWord(const QString &option, const QStringList &arguments, qsizetype next)
{
    // An option at the end has no next word, and one with "=value" already carries its value.
    if (next >= arguments.size() || hasEqualsValue(option))
        return false;
    // A listed option takes the next word even if that begins with a dash. Unlisted, "-foo bar"
    // takes "bar", but "-foo --port" leaves "--port" alone.
    if (const QtsOption *known = knownQtsOption(option))
        return known->takesValue;
    return !arguments[next].startsWith(u'-');
}

bool takesValue(const QString &argument)
{
    return argument == u"--host" || argument == u"--port";
}

// The arguments split into ours and Qt's options, without the values of
// Qt's options.
struct SplitArguments {
    QStringList ours;
    QStringList qtsOptions;
};

// For example, "app -platform offscreen --port 5000" gives "app --port 5000" as ours and
// "-platform" as Qt's; "offscreen" is in neither list.
SplitArguments splitArguments(const QStringList &arguments)
{
    SplitArguments split;
    // The program's name stays first, because QCommandLineParser skips the first entry.
    split.ours = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // From "--" on, nothing is an option any more, so the rest stays ours unexamined.
        if (arguments[i] == u"--") {
            split.ours += arguments.mid(i);
            break;
        }
        // Tested before Qt's options, so that the word after --host or --port stays its value even
        // if it looks like one of them. Without a next word the option is kept alone, and the
        // parser reports the missing value.
        if (takesValue(arguments[i]) && i + 1 < arguments.size()) {
            split.ours << arguments[i] << arguments[i + 1];
            ++i;
            continue;
        }
        if (!isQtsOption(arguments[i])) {
            split.ours << arguments[i];
            continue;
        }
        split.qtsOptions << arguments[i];
        if (takesNextWord(arguments[i], arguments, i + 1))
            ++i;
    }
    return split;
}

QStringList withoutQtsOptions(const QStringList &arguments)
{
    return splitArguments(arguments).ours;
}

// The first of Qt's options given as "--platform=offscreen" although Qt
// takes it only with the value as the next argument; empty if none is.
QString qtsOptionWithEqualsValue(const QStringList &ours)
{
    // Forms that Qt accepts, such as "-style=fusion", were already split off, so a known name with
    // "=" is a refused one.
    for (const QString &argument : ours) {
        if (argument == u"--")
            break;
        if (const QtsOption *option = knownQtsOption(argument); option && hasEqualsValue(argument))
            return QString(option->name);
    }
    return {};
}

// QCommandLineOption has no default constructor, so the members start with bare names until
// describeOptions puts the full options in their place.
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
                       "OFF.\n\n"
                       "The window needs a display: the X server that DISPLAY names, the Wayland "
                       "compositor that WAYLAND_DISPLAY names, or the one that Qt's option "
                       "--display names; Qt's option --platform offscreen draws it into memory "
                       "only. --help-all lists Qt's options."));
    Options options;
    // This also registers --help-all, which is why parseCommandLine asks for that one by name.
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
    // Both texts go in with one call, so a "%2" typed by the user within the message is not
    // replaced.
    return QStringLiteral("%1\nTry '%2 --help' for more.\n").arg(message, program);
}

bool isPort(const QString &text)
{
    const std::optional<qint32> port = portFromText(text);
    return port && *port >= 1 && *port <= 65535;
}

} // namespace

// Mistakes in the form of the arguments come before help and version, and the values are checked
// last: "--help extra" is an error, while "--help --port 0" prints the help.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const Options options = describeOptions(parser);
    const QString program = arguments.value(0, QStringLiteral("korvane-ethernet"));
    const QStringList ours = withoutQtsOptions(arguments);
    // Must come before parse(), which does not know Qt's options and would only call this one
    // unknown.
    if (const QString qtsOption = qtsOptionWithEqualsValue(ours); !qtsOption.isEmpty())
        return printAndExit(usageError(QStringLiteral("Qt takes --%1 with its value as the next "
                                                      "argument: --%1 VALUE.")
                                           .arg(qtsOption),
                                program),
            true, badUsage);
    // parse() only records errors, whereas process() would print and exit by itself and needs an
    // application object.
    if (!parser.parse(ours))
        return printAndExit(usageError(parser.errorText(), program), true, badUsage);
    if (!parser.positionalArguments().isEmpty())
        return printAndExit(
            usageError(
                QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first()),
                program),
            true, badUsage);
    if (parser.isSet(options.help))
        return printAndExit(helpText(parser, QFileInfo(program).fileName()), false, 0);
    if (parser.isSet(QStringLiteral("help-all"))) {
        CommandLine line;
        line.action = CommandLine::Action::PrintHelpWithQtOptions;
        return line;
    }
    if (parser.isSet(options.version))
        return printAndExit(versionText(QStringLiteral("korvane-ethernet")), false, 0);

    CommandLine line;
    if (parser.isSet(options.host)) {
        line.host = parser.value(options.host);
        // "--host=" is refused rather than emptying the address box; without --host the text stays
        // null, which keeps the window's own.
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
    // Drops Qt's messages, so that none mixes with the help.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    // Single-dash options that QApplication did not take would stop process() as unknown before it
    // reached --help-all.
    parser.process(withoutQtsOptions(QApplication::arguments()));
    std::exit(0); // process() has printed the help and exited already
}

QString missingDisplay(const QStringList &arguments, const QProcessEnvironment &environment)
{
    if (environmentNamesADisplay(environment))
        return {};
    // Only the option's name counts; its value is not tried. Unlisted single-dash options are in
    // this list too, hence the null check.
    for (const QString &argument : splitArguments(arguments).qtsOptions) {
        const QtsOption *option = knownQtsOption(argument);
        if (option && (option->name == u"platform" || option->name == u"display"))
            return {};
    }
    const QString program = QFileInfo(arguments.value(0)).fileName();
    return QStringLiteral("%1: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): run "
                          "it in a desktop session, or see '%1 --help' for the ways to name a "
                          "display.\n")
        .arg(program);
}
