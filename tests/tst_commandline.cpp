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
    void initTestCase();
    void argumentsDecideWhatStarts_data();
    void argumentsDecideWhatStarts();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestCommandLine::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.00"));
}

void TestCommandLine::argumentsDecideWhatStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("opensWindow");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("printed"); // a part of what is printed
    QTest::addColumn<QString>("address"); // the boxes' texts in the window
    QTest::addColumn<QString>("port");

    QTest::newRow("none") << QStringList{} << true << 0 << ""
                          << "192.168.0.3"
                          << "5000";
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "--host <address>"
                            << ""
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0
                               << "korvane-ethernet 1.00\n"
                               << ""
                               << "";
    QTest::newRow("--host and --port")
        << QStringList{"--host", "127.0.0.1", "--port", "5001"} << true << 0 << ""
        << "127.0.0.1"
        << "5001";
    QTest::newRow("--port alone") << QStringList{"--port=6000"} << true << 0 << ""
                                  << "192.168.0.3"
                                  << "6000";
    QTest::newRow("Qt's own option") << QStringList{"-platform", "offscreen"} << true << 0 << ""
                                     << "192.168.0.3"
                                     << "5000";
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

    const CommandLine line = parseCommandLine(QStringList{"/usr/bin/korvane-ethernet"} + arguments);
    QCOMPARE(line.action == CommandLine::Action::OpenWindow, opensWindow);
    if (!opensWindow) {
        QCOMPARE(line.exitStatus, exitStatus);
        QCOMPARE(line.toStandardError, exitStatus != 0);
        QVERIFY2(line.text.contains(printed), qPrintable(line.text));
        return;
    }
    Form1 window(std::make_unique<RecordingSocket>());
    window.presetBoard(line.host, line.port);
    QCOMPARE(window.findChild<QLineEdit *>("Text1")->text(), address);
    QCOMPARE(window.findChild<QLineEdit *>("Text4")->text(), port);
}

void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QByteArray>("standardError");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("--host <address>")
                            << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QByteArray("korvane-ethernet 1.00\n") << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << 2 << QByteArray() << QByteArray("Unknown option 'colour'.");
}

void TestCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(WINDOW_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitStatus);
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(standardOutput.isEmpty() ? out.isEmpty() : out.contains(standardOutput), out);
    QVERIFY2(standardError.isEmpty() ? err.isEmpty() : err.contains(standardError), err);
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
