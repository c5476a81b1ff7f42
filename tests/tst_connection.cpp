#include "FakeBoard.h"
#include "Form1.h"
#include "LedCommand.h"
#include "StatusTexts.h"
#include "TcpClientSocket.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <thread>

using namespace std::chrono_literals;

// "Connection" with the real link, against boards of this test on
// loopback (127.0.0.1, ::1, 127.0.0.10). No other address is ever used.
class TestConnection : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closedPortFailsThenConnectsOnceListening();
    void unansweredAttemptFailsAfterThreeSeconds();
    void reachesTheAddressTheUserMeant_data();
    void reachesTheAddressTheUserMeant();
    void hostWithANulCharacterReachesNoBoard();
    void newsOfAReplacedAttemptStaysUntold();

private:
    void connectTo(quint16 port) const { connectTo(QStringLiteral("127.0.0.1"), port); }
    void connectTo(const QString &host, quint16 port) const
    {
        clickConnection(window.get(), host, port);
    }
    void pressLedOn() const { pressLed(window.get(), LedCommand::on); }
    QString status() const { return statusOf(window.get()); }

    WindowFixture window;
};

void TestConnection::init()
{
    QVERIFY(window.open());
}

void TestConnection::cleanup()
{
    window.reset();
}

void TestConnection::closedPortFailsThenConnectsOnceListening()
{
    const FakeBoard refusing(FakeBoard::Behaviour::Refuses);
    connectTo(refusing.port());
    // The refusal is known by the end of the click's wait.
    QCOMPARE(status(), status::failed);
    QVERIFY(!window->isConnected());

    FakeBoard board(FakeBoard::Behaviour::Records, refusing.port());
    connectTo(board.port());
    QCOMPARE(status(), status::ok);
    pressLedOn();
    QVERIFY(board.waitForBytes(2, 5s));
}

void TestConnection::unansweredAttemptFailsAfterThreeSeconds()
{
    FakeBoard board(FakeBoard::Behaviour::NeverAnswers);
    QElapsedTimer clock;
    clock.start();
    connectTo(board.port());
    QCOMPARE(status(), status::connecting);

    QTRY_COMPARE_WITH_TIMEOUT(status(), status::failed, 10000);
    QVERIFY2(clock.elapsed() >= 3000, "the link waits three full seconds for an answer");
    QVERIFY(!window->isConnected());
}

void TestConnection::reachesTheAddressTheUserMeant_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("boardAddress");

    QTest::newRow("IPv4") << "127.0.0.1"
                          << "127.0.0.1";
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "::1";
    QTest::newRow("IPv6") << "::1"
                          << "::1";
    // Read as octal, 010 would be 127.0.0.8, where nothing listens.
    QTest::newRow("zero-padded IPv4") << "127.0.0.010"
                                      << "127.0.0.10";
    QTest::newRow("every part padded") << "127.000.000.010"
                                       << "127.0.0.10";
    // Pasted with a blank after it; the box keeps the blank.
    QTest::newRow("a blank after the address") << "127.0.0.1 "
                                               << "127.0.0.1";
    QTest::newRow("blanks around brackets") << " [::1] "
                                            << "::1";
}

void TestConnection::reachesTheAddressTheUserMeant()
{
    QFETCH(QString, typed);
    QFETCH(QString, boardAddress);
    const QHostAddress address(boardAddress);
    if (QTcpServer probe; !probe.listen(address))
        QSKIP(qPrintable(QStringLiteral("cannot listen on %1 here").arg(boardAddress)));

    FakeBoard board(FakeBoard::Behaviour::Records, 0, address);
    connectTo(typed, board.port());
    QCOMPARE(status(), status::ok);
    QVERIFY(window->isConnected());
    pressLedOn();
    QVERIFY(board.waitForBytes(2, 5s));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), typed);
}

// The system's resolver would read the host only up to the NUL, and so
// connect to a board the user did not name.
void TestConnection::hostWithANulCharacterReachesNoBoard()
{
    FakeBoard board;
    connectTo(QStringLiteral("127.0.0.1") + QChar::Null + QStringLiteral("0"), board.port());
    QCOMPARE(status(), status::failed);
    QCOMPARE(board.connectionCount(), 0);
}

// The refusal of the first attempt is known to the link, but not yet told,
// when the second starts: only the second one's news may follow.
void TestConnection::newsOfAReplacedAttemptStaysUntold()
{
    const FakeBoard refusing(FakeBoard::Behaviour::Refuses);
    FakeBoard board;
    TcpClientSocket link;
    QSignalSpy established(&link, &ClientSocket::connectionEstablished);
    QSignalSpy lost(&link, &ClientSocket::connectionLost);
    link.setRemoteHost(QStringLiteral("127.0.0.1"));
    link.setRemotePort(refusing.port());
    link.Connect();
    QElapsedTimer waited;
    waited.start();
    while (link.state() != LinkState::Down) {
        // Generous: a limit here only stops a test that has already failed.
        QVERIFY2(waited.elapsed() < 30000, "the link never saw the refusal");
        std::this_thread::sleep_for(1ms);
    }

    link.setRemotePort(board.port());
    link.Connect();
    QTRY_COMPARE(established.count(), 1);
    QCOMPARE(link.state(), LinkState::Established);
    QCOMPARE(lost.count(), 0);
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
