#include "FakeBoard.h"
#include "Form1.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// "Connection" with the real link, against boards of this test on
// 127.0.0.1. No other address is ever used.
class TestConnection : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectsToAListeningBoard();
    void closedPortFailsThenConnectsOnceListening();
    void unansweredAttemptFailsAfterThreeSeconds();

private:
    void connectTo(quint16 port) const
    {
        clickConnection(window.get(), QStringLiteral("127.0.0.1"), port);
    }
    void pressLedOn() const { pressLed(window.get(), u"ON"); }
    QString status() const { return statusOf(window.get()); }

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

void TestConnection::connectsToAListeningBoard()
{
    FakeBoard board;
    connectTo(board.port());
    QCOMPARE(status(), QStringLiteral("Connection - OK"));
    QVERIFY(window->isConnected());
    pressLedOn();
    QVERIFY(board.waitForBytes(2, 5s));
}

void TestConnection::closedPortFailsThenConnectsOnceListening()
{
    const FakeBoard refusing(FakeBoard::Behaviour::Refuses);
    connectTo(refusing.port());
    // The refusal is known by the end of the click's wait.
    QCOMPARE(status(), QStringLiteral("Connection - Fail"));
    QVERIFY(!window->isConnected());

    FakeBoard board(FakeBoard::Behaviour::Records, refusing.port());
    connectTo(board.port());
    QCOMPARE(status(), QStringLiteral("Connection - OK"));
    pressLedOn();
    QVERIFY(board.waitForBytes(2, 5s));
}

void TestConnection::unansweredAttemptFailsAfterThreeSeconds()
{
    FakeBoard board(FakeBoard::Behaviour::NeverAnswers);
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
