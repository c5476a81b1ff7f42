/*
 * Converts the raw command line to Qt strings and prints early-exit text through C stdio, so
 * nothing here needs an application object.
 */
#include "ProgramStart.h"

#include <QCommandLineParser>

#include <cstdio>

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int printEarlyExit(const EarlyExit &exit)
{
    std::FILE *stream = exit.toStandardError ? stderr : stdout;
    // The temporary byte array lives until fputs returns, so its pointer stays valid for the call.
    std::fputs(exit.text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return exit.exitStatus;
}

QString helpText(const QCommandLineParser &parser, const QString &program)
{
    return parser.helpText().replace(QStringLiteral("<executable_name>"), program);
}

QString versionText(const QString &name)
{
    return QStringLiteral("%1 %2\n").arg(name, QStringLiteral(KORVANE_VERSION));
}

bool environmentNamesADisplay(const QProcessEnvironment &environment)
{
    // A variable that is set but empty counts as unset; one non-empty value is enough.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!environment.value(QString::fromLatin1(variable)).isEmpty())
            return true;
    return false;
}
