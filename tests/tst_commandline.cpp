/*
 * Checks the command line at two levels: parseCommandLine and missingDisplay are called in this
 * process, and the built program is run as a child process with the variables that name a display
 * removed. A test method takes its rows from the method of the same name ending in _data. A line
 * that should open the window is also applied to a Form1 over a RecordingSocket, so the texts in
 * the boxes are checked as well as the parser's answer. In the rows, exit status 0 stands for help
 * and version, 2 for arguments that are refused and 1 for a window that has no display.
 */
#include "CommandLine.h"
#include "Form1.h"
#include "RecordingSocket.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <memory>

// The window program's command line: what each argument list does, first
// as parsed and applied to a window, then as the built program answers it
// with no display at all.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the rows of a test by the _data suffix, so the two names of a pair must change
    // together, or QFETCH finds no columns.
    void argumentsDecideWhatStarts_data();
    void argumentsDecideWhatStarts();
    void needsADisplayUnlessOneIsNamed_data();
    void needsADisplayUnlessOneIsNamed();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

namespace {

// The lines of a text stream, each ended by a line feed; on Windows the
// program ends them with CR LF, as every text stream there does.
QByteArray textLines(QByteArray text)
{
#ifdef Q_OS_WIN
    // A line feed without a carriage return before it makes the counts differ: "a\r\nb\n" has one
    // pair but two line feeds, and comes back whole behind the marker text. Empty output counts
    // zero of both and stays empty.
    if (text.count("\r\n") != text.count('\n'))
        return "not ended CR LF: " + text;
    text.replace("\r\n", "\n");
#endif
    return text;
}

} // namespace

void TestCommandLine::argumentsDecideWhatStarts_data()
{
    // The values of each row follow in the order of these calls, and QFETCH must name the same
    // column with the same type.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("opensWindow");
    // Compared only where no window opens; the rows that open one carry 0 to fill the column.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("printed"); // a part of what is printed
    QTest::addColumn<QString>("address"); // the boxes' texts in the window
    QTest::addColumn<QString>("port");

    // presetBoard is called even without arguments, and the boxes must then hold these two texts.
    // Rows that give only a host or only a port expect the other one of them.
    QTest::newRow("none") << QStringList{} << true << 0 << ""
                          << "192.168.0.3"
                          << "5000";
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "--host <address>"
                            << ""
                            << "";
    // KORVANE_VERSION has to be a string literal, as it is joined to its neighbours by the
    // preprocessor's rules for adjacent literals.
    QTest::newRow("--version") << QStringList{"--version"} << false << 0
                               << "korvane-ethernet " KORVANE_VERSION "\n"
                               << ""
                               << "";
    QTest::newRow("--host and --port")
        << QStringList{"--host", "127.0.0.1", "--port", "5001"} << true << 0 << ""
        << "127.0.0.1"
        << "5001";
    // The value is joined with an equals sign here and is an argument of its own in the row above:
    // both spellings must work.
    QTest::newRow("--port alone") << QStringList{"--port=6000"} << true << 0 << ""
                                  << "192.168.0.3"
                                  << "6000";
    // The option has to be passed over together with its value. Were only -platform skipped,
    // "offscreen" would be left as a stray argument and end in exit status 2.
    QTest::newRow("Qt's own option") << QStringList{"-platform", "offscreen"} << true << 0 << ""
                                     << "192.168.0.3"
                                     << "5000";
    // As a session manager restores the desktop.
    QTest::newRow("-session with its value")
        << QStringList{"-session", "1234abcd", "--port", "5002"} << true << 0 << ""
        << "192.168.0.3"
        << "5002";
    QTest::newRow("Qt's options without a value")
        << QStringList{"-nograb", "-reverse", "--host", "127.0.0.1"} << true << 0 << ""
        << "127.0.0.1"
        << "5000";
    // Qt takes its options with two dashes too.
    QTest::newRow("--platform with its value")
        << QStringList{"--platform", "offscreen"} << true << 0 << ""
        << "192.168.0.3"
        << "5000";
    QTest::newRow("--style with its value")
        << QStringList{"--style", "Fusion", "--port", "5002"} << true << 0 << ""
        << "192.168.0.3"
        << "5002";
    // For --style the joined form is accepted, while the same form of --platform is refused
    // further down.
    QTest::newRow("--style=, as Qt takes it")
        << QStringList{"--style=windows", "--host", "127.0.0.1"} << true << 0 << ""
        << "127.0.0.1"
        << "5000";
    QTest::newRow("--session with its value")
        << QStringList{"--session", "1234abcd", "--port", "5003"} << true << 0 << ""
        << "192.168.0.3"
        << "5003";
    QTest::newRow("Qt's options without a value, two dashes")
        << QStringList{"--reverse", "--nograb", "--port", "5004"} << true << 0 << ""
        << "192.168.0.3"
        << "5004";
    // The value ":1" must go with its option, so that --host after it is still read.
    QTest::newRow("xcb's --display with its value")
        << QStringList{"--display", ":1", "--host", "127.0.0.1"} << true << 0 << ""
        << "127.0.0.1"
        << "5000";
    // Qt takes -reverse without a value and leaves the word after it.
    QTest::newRow("a word after -reverse")
        << QStringList{"-reverse", "5000"} << false << 2 << "Unexpected argument: 5000"
        << ""
        << "";
    QTest::newRow("--platform=, which Qt does not take")
        << QStringList{"--platform=offscreen"} << false << 2
        << "Qt takes --platform with its value as the next argument: --platform VALUE."
        << ""
        << "";
    // The text reaches the box exactly as given, blanks and fraction included, so checking the
    // port must not rewrite it.
    QTest::newRow("the port box's own spelling")
        << QStringList{"--port", " 5000.5 "} << true << 0 << ""
        << "192.168.0.3"
        << " 5000.5 ";
    QTest::newRow("a bracketed IPv6 address") << QStringList{"--host", "[::1]"} << true << 0 << ""
                                              << "[::1]"
                                              << "5000";
    // Stricter than the port box: TestForm1 has a row where 70000 typed there is passed on to the
    // link, while here it is refused before a window exists.
    QTest::newRow("--port 70000") << QStringList{"--port", "70000"} << false << 2
                                  << "Not a port from 1 to 65535: '70000'."
                                  << ""
                                  << "";
    QTest::newRow("--port abc") << QStringList{"--port", "abc"} << false << 2
                                << "Not a port from 1 to 65535: 'abc'."
                                << ""
                                << "";
    // The value starts with a dash and must still be read as the value of --port, not as an option
    // named 1.
    QTest::newRow("--port -1") << QStringList{"--port", "-1"} << false << 2
                               << "Not a port from 1 to 65535: '-1'."
                               << ""
                               << "";
    // The first number below the range, given in the joined form.
    QTest::newRow("--port 0") << QStringList{"--port=0"} << false << 2
                              << "Not a port from 1 to 65535: '0'."
                              << ""
                              << "";
    // An empty argument is a value that was given, so it gets a message of its own, unlike the
    // missing value below.
    QTest::newRow("empty --host") << QStringList{"--host", ""} << false << 2 << "The host is empty."
                                  << ""
                                  << "";
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << false << 2 << "Unknown option 'colour'."
        << ""
        << "";
    QTest::newRow("--port without a value")
        << QStringList{"--port"} << false << 2 << "Missing value after '--port'."
        << ""
        << "";
    QTest::newRow("stray argument")
        << QStringList{"5000"} << false << 2 << "Unexpected argument: 5000"
        << ""
        << "";
}

void TestCommandLine::argumentsDecideWhatStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, opensWindow);
    QFETCH(int, exitStatus);
    QFETCH(QString, printed);
    QFETCH(QString, address);
    QFETCH(QString, port);

    // The program's own path stands first, as in a real argument list, and must not be counted as
    // a stray argument.
    const CommandLine line = parseCommandLine(QStringList{"/usr/bin/korvane-ethernet"} + arguments);
    QCOMPARE(line.action == CommandLine::Action::OpenWindow, opensWindow);
    // No row here asks for the help that includes Qt's options; --help-all is run in
    // answersWithoutADisplay.
    QCOMPARE(line.action == CommandLine::Action::PrintHelpWithQtOptions, false);
    // The exit part is read only for lines that open no window, the host and port only for those
    // that do.
    if (!opensWindow) {
        QCOMPARE(line.exit.exitStatus, exitStatus);
        // Help and version go to standard output, every refusal to standard error.
        QCOMPARE(line.exit.toStandardError, exitStatus != 0);
        QVERIFY2(line.exit.text.contains(printed), qPrintable(line.exit.text));
        return;
    }
    // The window is built but never shown; its boxes are read straight from the widgets.
    Form1 window(std::make_unique<RecordingSocket>());
    window.presetBoard(line.host, line.port);
    QCOMPARE(window.findChild<QLineEdit *>("Text1")->text(), address);
    QCOMPARE(window.findChild<QLineEdit *>("Text4")->text(), port);
}

void TestCommandLine::needsADisplayUnlessOneIsNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=value
    // True where missingDisplay must give a reason, that is, a text that is not empty.
    QTest::addColumn<bool>("refused");

    QTest::newRow("nothing named") << QStringList{} << QStringList{} << true;
    // A variable that is set but empty names no display and counts the same as one that is not
    // set.
    QTest::newRow("an empty DISPLAY") << QStringList{} << QStringList{"DISPLAY="} << true;
    QTest::newRow("DISPLAY") << QStringList{} << QStringList{"DISPLAY=:0"} << false;
    QTest::newRow("WAYLAND_DISPLAY")
        << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
    // Naming a platform is enough, by variable or by option, even one such as offscreen that draws
    // on no display.
    QTest::newRow("QT_QPA_PLATFORM")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << QStringList{} << false;
    QTest::newRow("--platform") << QStringList{"--platform", "offscreen"} << QStringList{} << false;
    QTest::newRow("-display") << QStringList{"-display", ":1"} << QStringList{} << false;
    QTest::newRow("--display") << QStringList{"--display", ":1"} << QStringList{} << false;
    // Here --platform is only the value of --host, so a plain search for the word among the
    // arguments would give the wrong answer: options must be walked together with their values.
    QTest::newRow("--platform as the value of --host")
        << QStringList{"--host", "--platform"} << QStringList{} << true;
    QTest::newRow("another of Qt's options")
        << QStringList{"--style", "Fusion"} << QStringList{} << true;
}

void TestCommandLine::needsADisplayUnlessOneIsNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, refused);

    // Starts empty, not as a copy of this process's environment, so a DISPLAY set on the machine
    // running the test cannot change a row.
    QProcessEnvironment variables;
    // Splits at the first equals sign: "DISPLAY=:0" gives DISPLAY and ":0", "DISPLAY=" gives
    // DISPLAY and an empty value, and further equals signs would stay in the value.
    for (const QString &variable : std::as_const(environment))
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    const QString why
        = missingDisplay(QStringList{"/usr/bin/korvane-ethernet"} + arguments, variables);
#ifdef Q_OS_WIN
    // A Windows session always has its desktop: nothing is refused there.
    refused = false;
#endif
    QCOMPARE(!why.isEmpty(), refused);
}

void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    // An empty value in this column or the next means that the stream must stay empty, not that
    // its content is ignored.
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QByteArray>("standardError");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("--host <address>")
                            << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QByteArray("korvane-ethernet " KORVANE_VERSION "\n")
                               << QByteArray();
    QTest::newRow("--help tells about displays")
        << QStringList{"--help"} << 0
        << QByteArray("The window needs a display: the X server that DISPLAY names, the Wayland "
                      "compositor that WAYLAND_DISPLAY names")
        << QByteArray();
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0
                                << QByteArray("--platform <platformName[:options]>")
                                << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << 2 << QByteArray() << QByteArray("Unknown option 'colour'.");
    QTest::newRow("bad port") << QStringList{"--port", "70000"} << 2 << QByteArray()
                              << QByteArray("Not a port from 1 to 65535: '70000'.");
    // The arguments are valid, so the program gets past parsing and stops at the display, with
    // status 1 and not 2.
    QTest::newRow("no display")
        << QStringList{"--host", "127.0.0.1"} << 1 << QByteArray()
        << QByteArray("korvane-ethernet: no display found (neither DISPLAY nor WAYLAND_DISPLAY "
                      "is set): run it in a desktop session, or see 'korvane-ethernet --help' "
                      "for the ways to name a display.");
    // Were 1234abcd not taken as the value of -session, this would end as a stray argument with
    // status 2.
    QTest::newRow("no display, -session") << QStringList{"-session", "1234abcd"} << 1
                                          << QByteArray() << QByteArray("no display found");
    QTest::newRow("no display, --style")
        << QStringList{"--style", "Fusion"} << 1 << QByteArray() << QByteArray("no display found");
}

void TestCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);
#ifdef Q_OS_WIN
    // Only the rows without a display expect status 1, so this skips just those.
    if (exitStatus == 1)
        QSKIP("a Windows session always has its desktop: the window opens");
#endif

    QProcess program;
    // The rest of the environment is kept, since the program may need it to find its libraries;
    // only the variables that could name a display or platform are taken out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(WINDOW_PROGRAM), arguments);
    // Also fails if the program could not be started, or if it opened a window and is still
    // running after ten seconds.
    QVERIFY(program.waitForFinished(10000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitStatus);
    const QByteArray out = textLines(program.readAllStandardOutput());
    const QByteArray err = textLines(program.readAllStandardError());
    QVERIFY2(standardOutput.isEmpty() ? out.isEmpty() : out.contains(standardOutput), out);
    QVERIFY2(standardError.isEmpty() ? err.isEmpty() : err.contains(standardError), err);
    // Counts the lines, so extra warnings on standard error fail the test too: none for a
    // successful answer, one when no display is found, two for refused arguments.
    QCOMPARE(err.count('\n'), standardError.isEmpty() ? 0 : (exitStatus == 1 ? 1 : 2));
}

// Creates the application object that Form1's widgets need, then runs the slots. The .moc file has
// to be included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
