/*
 * Runs the simulator program as a child process and judges it by its printed lines, its exit code
 * and what its TCP clients see. Most tests call startSimulator(), which reads the chosen port out
 * of the program's output, then connectClient() for a socket and waitForLine() to learn that the
 * simulator has dealt with what was sent. The child and the lines read from it are shared by the
 * tests through two members, so cleanup() has to empty both in between. The tests of bad options,
 * a taken port and a missing display run a process of their own instead.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>

// The built simulator as a user runs it, with clients of this test on
// 127.0.0.1.
class TestBoardSim : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void printsEveryEventOfEveryClient();
    void findsTheNextCommandAfterAStrayByte();
    void closesAfterTheGivenNumberOfCommands_data();
    void closesAfterTheGivenNumberOfCommands();
    void reportsAFloodOfJunkAsRunsWithoutHoldingUpOthers();
    void stopsCleanlyOnSignal_data();
    void stopsCleanlyOnSignal();
    void rejectsBadOptions_data();
    void rejectsBadOptions();
    void namesTheAddressItCannotListenOn();
    void refusesAWindowWithoutADisplay();

private:
    // Returns 0 if the program does not start or reports no port in time.
    quint16 startSimulator(const QStringList &arguments = {});
    // Waits until the output holds a line matching the pattern; returns it.
    QString waitForLine(const QString &pattern);
    std::unique_ptr<QTcpSocket> connectClient(quint16 port) const;

    std::unique_ptr<QProcess> simulator;
    // Output read so far, oldest first and without newlines; lines stay here after a match, so a
    // test can filter the whole run.
    QStringList lines;
};

// Qt Test runs this after each test function and data row, also when a check failed and returned
// early, so a simulator still running is ended here.
void TestBoardSim::cleanup()
{
    if (simulator && simulator->state() != QProcess::NotRunning) {
        simulator->kill();
        simulator->waitForFinished();
    }
    simulator.reset();
    lines.clear();
}

quint16 TestBoardSim::startSimulator(const QStringList &arguments)
{
    simulator = std::make_unique<QProcess>();
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    simulator->start(QStringLiteral(BOARD_SIM), QStringList{"--port", "0"} + arguments);
    if (!simulator->waitForStarted())
        return 0;
    const QString listening = waitForLine(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    return static_cast<quint16>(listening.section(u':', -1).toUInt());
}

// Searches from the oldest line on each call, so a pattern that an earlier line matches returns at
// once. A test that means a certain client therefore puts its address and port into the pattern.
QString TestBoardSim::waitForLine(const QString &pattern)
{
    const QRegularExpression wanted(pattern);
    // A silent but running simulator gets 100 waits of 100 ms, about 10 seconds; output ends a
    // wait early, so the rounds are bounded rather than the exact time.
    for (int waited = 0; waited < 100; ++waited) {
        // A line without its newline stays in the process's buffer until the rest has come, so the
        // patterns meet whole lines.
        while (simulator->canReadLine())
            lines.append(QString::fromUtf8(simulator->readLine()).chopped(1));
        for (const QString &line : std::as_const(lines)) {
            if (wanted.match(line).hasMatch())
                return line;
        }
        simulator->waitForReadyRead(100);
    }
    qWarning() << "no line matches" << pattern << "in" << lines;
    return {};
}

std::unique_ptr<QTcpSocket> TestBoardSim::connectClient(quint16 port) const
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, port);
    if (!client->waitForConnected(5000))
        qWarning() << "cannot reach the simulator:" << client->errorString();
    return client;
}

void TestBoardSim::printsEveryEventOfEveryClient()
{
    const quint16 port = startSimulator();
    QVERIFY(port != 0);

    auto first = connectClient(port);
    auto second = connectClient(port);
    const QString firstName = QStringLiteral("127.0.0.1:%1").arg(first->localPort());
    const QString secondName = QStringLiteral("127.0.0.1:%1").arg(second->localPort());
    QVERIFY(!waitForLine(secondName + QStringLiteral(" connected")).isEmpty());

    // Only the first half of a two-byte command. The second client's whole command goes in
    // between, so the simulator has to keep unfinished bytes apart for each client.
    first->write(QByteArray("\x10", 1));
    first->flush();
    second->write(QByteArray("\x10\x00", 2));
    second->flush();
    QVERIFY(!waitForLine(secondName + QStringLiteral(" LED OFF +10 00$")).isEmpty());
    // The 03 completes the waiting 10 to LED ON. Then come the malformed pair 20 05, the command
    // 10 07, and a lone 10 that the disconnection leaves incomplete.
    first->write(QByteArray("\x03\x20\x05\x10\x07\x10", 6));
    first->flush();
    first->disconnectFromHost();
    QVERIFY(!waitForLine(firstName + QStringLiteral(" disconnected$")).isEmpty());

    const QStringList firstEvents
        = lines.filter(QRegularExpression(QStringLiteral(" %1 ").arg(firstName)));
    const QStringList expected = {"connected +board: LED OFF$", "LED ON +10 03$",
        "malformed +20 05 ", "LED value 7 +10 07$", "incomplete +10 ", "disconnected$"};
    QCOMPARE(firstEvents.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY2(
            firstEvents[i].contains(QRegularExpression(expected[i])), qPrintable(firstEvents[i]));
        QVERIFY(firstEvents[i].contains(
            QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "))));
    }

    // The simulator outlives its clients and remembers the board's LED.
    second->disconnectFromHost();
    auto third = connectClient(port);
    QVERIFY(!waitForLine(
        QStringLiteral("127.0.0.1:%1 connected +board: LED value 7$").arg(third->localPort()))
                 .isEmpty());
}

void TestBoardSim::findsTheNextCommandAfterAStrayByte()
{
    const quint16 port = startSimulator();
    auto client = connectClient(port);
    // The stray 55, then 10 03, 10 00 and 10 03. Cutting the bytes into fixed pairs would give 55
    // 10, 03 10, 00 10 and a 03 left over, so three commands in the output prove that reading
    // resumes one byte later.
    client->write(QByteArray("\x55\x10\x03\x10\x00\x10\x03", 7));
    client->flush();
    client->disconnectFromHost();
    QVERIFY(!waitForLine(QStringLiteral(" disconnected$")).isEmpty());

    // The connected line also names the LED, but another word follows its port, so it is not
    // picked up.
    const QStringList events
        = lines.filter(QRegularExpression(QStringLiteral(":\\d+ (malformed|LED) ")));
    const QStringList expected = {"malformed   55  1 byte skipped$", "LED ON      10 03$",
        "LED OFF     10 00$", "LED ON      10 03$"};
    QCOMPARE(events.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(events[i].contains(QRegularExpression(expected[i])), qPrintable(events[i]));
    QVERIFY(lines.filter(QStringLiteral(" incomplete ")).isEmpty());
}

void TestBoardSim::closesAfterTheGivenNumberOfCommands_data()
{
    QTest::addColumn<QString>("closeAfter");
    QTest::addColumn<int>("carriedOut");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("ignored");

    // The test sends 10 03, 20 00, 10 00 and 10 03: three commands and one malformed pair. A limit
    // of 1 leaves two commands over, a limit of 2 leaves one; the pair counts neither as carried
    // out nor as ignored.
    QTest::newRow("one") << "1" << 1 << "closing after 1 command"
                         << "ignored     2 commands that came after closing";
    QTest::newRow("two") << "2" << 2 << "closing after 2 commands"
                         << "ignored     1 command that came after closing";
}

void TestBoardSim::closesAfterTheGivenNumberOfCommands()
{
    QFETCH(QString, closeAfter);
    QFETCH(int, carriedOut);
    QFETCH(QString, closing);
    QFETCH(QString, ignored);

    const quint16 port = startSimulator({"--close-after", closeAfter});
    auto client = connectClient(port);
    // Created before the write so that the closing cannot be missed; the client itself does not
    // disconnect.
    QSignalSpy closed(client.get(), &QTcpSocket::disconnected);
    client->write(QByteArray("\x10\x03\x20\x00\x10\x00\x10\x03", 8));
    client->flush();

    QVERIFY(closed.wait(5000));
    QVERIFY(!waitForLine(QRegularExpression::escape(closing) + u'$').isEmpty());
    QVERIFY(!waitForLine(QStringLiteral("disconnected$")).isEmpty());
    QCOMPARE(
        lines.filter(QRegularExpression(QStringLiteral(" LED O(N|FF) +10 "))).size(), carriedOut);
    QCOMPARE(
        lines.filter(QRegularExpression(u' ' + QRegularExpression::escape(ignored) + u'$')).size(),
        1);
}

void TestBoardSim::reportsAFloodOfJunkAsRunsWithoutHoldingUpOthers()
{
    const quint16 port = startSimulator();
    auto flooder = connectClient(port);
    auto board = connectClient(port);
    const QString flooderName = QStringLiteral("127.0.0.1:%1").arg(flooder->localPort());
    const QString boardName = QStringLiteral("127.0.0.1:%1").arg(board->localPort());
    QVERIFY(!waitForLine(boardName + QStringLiteral(" connected")).isEmpty());

    constexpr qint64 junk = 4 * 1024 * 1024;
    // Only queued here; the bulk leaves in the loop below, after the board's short command has
    // been flushed.
    flooder->write(QByteArray(junk, '\x20'));
    board->write(QByteArray("\x10\x03", 2));
    board->flush();
    while (flooder->bytesToWrite() > 0)
        QVERIFY(flooder->waitForBytesWritten(5000));
    QVERIFY(!waitForLine(boardName + QStringLiteral(" LED ON +10 03$")).isEmpty());
    flooder->disconnectFromHost();
    QVERIFY(!waitForLine(flooderName + QStringLiteral(" disconnected$")).isEmpty());

    // Each run is one line that counts its bytes, and they add up.
    qint64 skipped = 0;
    // A run shows its first eight bytes, then dots and its full length, which the group captures.
    const QRegularExpression run(
        QStringLiteral(" %1 malformed   20 20 20 20 20 20 20 20 \\.\\.\\.  (\\d+) bytes skipped$")
            .arg(QRegularExpression::escape(flooderName)));
    for (const QString &line : std::as_const(lines)) {
        if (const QRegularExpressionMatch match = run.match(line); match.hasMatch())
            skipped += match.captured(1).toLongLong();
    }
    QCOMPARE(skipped, junk);
    // Counts the lines of both clients. One line for each 4,096 bytes of junk would already make
    // 1,024.
    QVERIFY(lines.size() < 100);
}

void TestBoardSim::stopsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestBoardSim::stopsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    const quint16 port = startSimulator();
    auto client = connectClient(port);
    QVERIFY(!waitForLine(QStringLiteral(" connected ")).isEmpty());
    QSignalSpy closed(client.get(), &QTcpSocket::disconnected);

    // A command that has reached the simulator's side, unread, when the
    // signal comes is still taken and reported.
    const auto pid = static_cast<pid_t>(simulator->processId());
    ::kill(pid, SIGSTOP);
    // A stopped process reads nothing, but the system still accepts bytes for it, so the write
    // completes. The signal sent next stays pending until SIGCONT, so the simulator wakes up to
    // both.
    client->write(QByteArray::fromHex("1003"));
    QVERIFY(client->waitForBytesWritten(5000));
    ::kill(pid, signalNumber);
    ::kill(pid, SIGCONT);
    QVERIFY(simulator->waitForFinished(5000));
    // Dying from the signal's default action would show here as a crash exit.
    QCOMPARE(simulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator->exitCode(), 0);
    // The closing may have been noticed already; waiting for a second signal would then time out.
    QVERIFY(closed.count() == 1 || closed.wait(5000));
    QVERIFY(!waitForLine(QStringLiteral(" LED ON +10 03$")).isEmpty());
    QVERIFY(!waitForLine(QStringLiteral(" disconnected$")).isEmpty());
    QCOMPARE(simulator->readAllStandardError(), QByteArray());
}

void TestBoardSim::rejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("port of letters") << QStringList{"--port", "abc"};
    QTest::newRow("port too large") << QStringList{"--port", "65536"};
    QTest::newRow("negative port") << QStringList{"--port", "-1"};
    QTest::newRow("host not an address") << QStringList{"--host", "board"};
    QTest::newRow("close after none") << QStringList{"--close-after", "0"};
    QTest::newRow("close after letters") << QStringList{"--close-after", "two"};
    QTest::newRow("value missing") << QStringList{"--port"};
    QTest::newRow("stray argument") << QStringList{"5000"};
}

void TestBoardSim::rejectsBadOptions()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(BOARD_SIM), arguments);
    QVERIFY(process.waitForFinished(5000));
    // Status 2 stands for a wrong call; the tests below expect 1 for a taken address and 3 for a
    // missing display.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("Usage:"));
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TestBoardSim::namesTheAddressItCannotListenOn()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QProcess process;
    process.start(QStringLiteral(BOARD_SIM), {"--port", QString::number(taken.serverPort())});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 1);
    const QString message = QString::fromUtf8(process.readAllStandardError()).trimmed();
    QVERIFY2(message.startsWith(
                 QStringLiteral("cannot listen on 127.0.0.1:%1: ").arg(taken.serverPort())),
        qPrintable(message));
    QVERIFY(!message.contains(u'\n'));
}

void TestBoardSim::refusesAWindowWithoutADisplay()
{
    // Without these three variables the outcome does not depend on whether the tests run in a
    // desktop session or with a platform set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(variable));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BOARD_SIM), {"--port", "0", "--window"});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 3);
    const QString message = QString::fromUtf8(process.readAllStandardError()).trimmed();
    QVERIFY2(message.startsWith(QStringLiteral("korvane-board-sim: no display found for --window")),
        qPrintable(message));
    // The listening line goes to standard output, so an empty one shows that the program gave up
    // before announcing a port.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestBoardSim)
#include "tst_boardsim.moc"
