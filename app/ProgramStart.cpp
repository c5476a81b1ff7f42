/*
 * Helps a program along before its application object exists; the functions keep no state between
 * calls. printEarlyExit() writes the text and returns the status, leaving the exit itself to its
 * caller. On Windows it first looks for a handle behind the chosen stream and, finding none, takes
 * the console or message box instead.
 */
#include "ProgramStart.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>

namespace {

bool hasStandardStream(std::FILE *stream)
{
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A program of Windows's GUI subsystem has no standard streams unless its
// starter gave it some (a pipe, a file): the text then goes to the console
// that it was started from, or, from a double-click, to a message box.
void showWithoutStandardStreams(const EarlyExit &exit)
{
    QString text = exit.text;
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const std::wstring wide = text.toStdWString();
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Attaching does not connect the C streams to the console, so its output is opened by
        // name.
        const HANDLE console = CreateFileW(
            L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteConsoleW(
                console, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
            CloseHandle(console);
        }
        FreeConsole();
        return;
    }
    const std::wstring title = QCoreApplication::applicationName().toStdWString();
    MessageBoxW(nullptr, wide.c_str(), title.c_str(),
        exit.toStandardError ? MB_ICONERROR : MB_ICONINFORMATION);
}

} // namespace
#endif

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
#ifdef Q_OS_WIN
    if (!hasStandardStream(stream)) {
        showWithoutStandardStreams(exit);
        return exit.exitStatus;
    }
#endif
    // The temporary byte array lives to the end of this statement, so its pointer holds while
    // fputs reads it.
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
    // Both values go in at one pass, so a name that itself contains %2 stays as it is.
    return QStringLiteral("%1 %2\n").arg(name, QStringLiteral(KORVANE_VERSION));
}

bool environmentNamesADisplay(const QProcessEnvironment &environment)
{
#ifdef Q_OS_WIN
    // Every Windows session has its desktop.
    Q_UNUSED(environment);
    return true;
#endif
    // value() gives an empty string for an unset variable too, so a DISPLAY set to nothing does
    // not count; one non-empty variable of the three is enough.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!environment.value(QString::fromLatin1(variable)).isEmpty())
            return true;
    return false;
}
