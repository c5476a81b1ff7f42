#include "Form1.h"
#include "UnansweringListener.h"
#include "WindowDriving.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// "Connection" with the real link, against listeners of this test on
// 127.0.0.1. No other address is ever used.
class TestConnection : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectsToAListener();
    void closedPortFailsThenConnectsOnceListening();
    void peerClosingTurnsStatusToFail();
    void unansweredAttemptFailsAfterThreeSeconds();

private:
    void connectTo(quint16 port) const
    {
        clickConnection(window.get(), QStringLiteral("127.0.0.1"), port);
    }
    QString status() const { return statusOf(window.get()); }
    static quint16 closedPort();

    std::unique_ptr<Form1> window;
};

void TestConnection::init()
{
    window = std::make_unique<Form1>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestConnection::cleanup()
{
    window.reset();
}

// A port on 127.0.0.1 that was free a moment ago and has no listener now.
quint16 TestConnection::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1");
    return probe.serverPort();
}

void TestConnection::connectsToAListener()
{
    QTcpServer board;
    QVERIFY(board.listen(QHostAddress::LocalHost));
    QSignalSpy arrivals(&board, &QTcpServer::newConnection);
    connectTo(board.serverPort());
    QCOMPARE(status(), QStringLiteral("Connection - OK"));
    QVERIFY(window->isConnected());
    QTRY_COMPARE(arrivals.count(), 1);
}

void TestConnection::closedPortFailsThenConnectsOnceListening()
{
    const quint16 port = closedPort();
    connectTo(port);
    // The refusal is known by the end of the click's wait.
    QCOMPARE(status(), QStringLiteral("Connection - Fail"));
    QVERIFY(!window->isConnected());

    QTcpServer board;
    QVERIFY(board.listen(QHostAddress::LocalHost, port));
    QSignalSpy arrivals(&board, &QTcpServer::newConnection);
    connectTo(port);
    QCOMPARE(status(), QStringLiteral("Connection - OK"));
    QTRY_COMPARE(arrivals.count(), 1);
}

void TestConnection::peerClosingTurnsStatusToFail()
{
    QTcpServer board;
    QVERIFY(board.listen(QHostAddress::LocalHost));
    connectTo(board.serverPort());
    QVERIFY(board.waitForNewConnection(5000));
    QCOMPARE(status(), QStringLiteral("Connection - OK"));

    std::unique_ptr<QTcpSocket> accepted(board.nextPendingConnection());
    accepted->close();
    QTRY_COMPARE(status(), QStringLiteral("Connection - Fail"));
    QVERIFY(!window->isConnected());

    QSignalSpy arrivals(&board, &QTcpServer::newConnection);
    connectTo(board.serverPort());
    QCOMPARE(status(), QStringLiteral("Connection - OK"));
    QTRY_COMPARE(arrivals.count(), 1);
}

void TestConnection::unansweredAttemptFailsAfterThreeSeconds()
{
    UnansweringListener board;
    QElapsedTimer clock;
    clock.start();
    connectTo(board.port());
    QCOMPARE(status(), QStringLiteral("Connecting..."));

    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Connection - Fail"), 10000);
    QVERIFY2(clock.elapsed() >= 3000, "the link waits three full seconds for an answer");
    QVERIFY(!window->isConnected());
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
