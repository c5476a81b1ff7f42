#include "Form1.h"
#include "ThreadedPeer.h"
#include "UnansweringListener.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/socket.h>

using namespace std::chrono_literals;

enum class Fault { Refused, ClosedAtOnce, Reset, NeverReads, AcceptQueueFull, UnresolvableName };
Q_DECLARE_METATYPE(Fault)

namespace {

const QString ok = QStringLiteral("Connection - OK");
const QString failed = QStringLiteral("Connection - Fail");

// A peer on 127.0.0.1 that misbehaves in one way.
class FaultyPeer : public QObject {
public:
    explicit FaultyPeer(Fault fault) : fault_(fault)
    {
        switch (fault) {
        case Fault::Refused: {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port_ = probe.serverPort();
            break;
        }
        case Fault::ClosedAtOnce:
        case Fault::Reset:
        case Fault::NeverReads:
            server_.listen(QHostAddress::LocalHost);
            port_ = server_.serverPort();
            connect(&server_, &QTcpServer::newConnection, this, &FaultyPeer::misbehave);
            break;
        case Fault::AcceptQueueFull:
            unanswering_ = std::make_unique<UnansweringListener>();
            port_ = unanswering_->port();
            break;
        case Fault::UnresolvableName:
            port_ = 5000;
            break;
        }
    }

    QString host() const
    {
        return fault_ == Fault::UnresolvableName ? QStringLiteral("board.invalid")
                                                 : QStringLiteral("127.0.0.1");
    }
    quint16 port() const { return port_; }
    QTcpSocket *accepted() const { return accepted_.get(); }

private:
    void misbehave()
    {
        accepted_.reset(server_.nextPendingConnection());
        if (fault_ == Fault::Reset) {
            const linger abortive = {1, 0};
            ::setsockopt(static_cast<int>(accepted_->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                &abortive, sizeof abortive);
        }
        if (fault_ != Fault::NeverReads)
            accepted_->close();
        else
            accepted_->setReadBufferSize(1); // takes one byte, then reads no more
    }

    Fault fault_;
    quint16 port_ = 0;
    QTcpServer server_;
    std::unique_ptr<UnansweringListener> unanswering_;
    std::unique_ptr<QTcpSocket> accepted_;
};

bool onlyLoopbackIsUp()
{
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    return std::all_of(
        addresses.begin(), addresses.end(), [](const QHostAddress &a) { return a.isLoopback(); });
}

} // namespace

// Each fault of the link ends in a status that tells the truth and a window
// that connects again afterwards.
class TestLinkFaults : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void faultEndsTruthfullyAndTheWindowRecovers_data();
    void faultEndsTruthfullyAndTheWindowRecovers();
    void closingWithPressesQueuedSendsNothingAfterTheClose();

private:
    void connectTo(const QString &host, quint16 port) const;
    void press(const char *button) const;
    QString status() const;

    std::unique_ptr<Form1> window;
};

void TestLinkFaults::init()
{
    window = std::make_unique<Form1>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestLinkFaults::cleanup()
{
    window.reset();
}

void TestLinkFaults::connectTo(const QString &host, quint16 port) const
{
    clickConnection(window.get(), host, port);
}

void TestLinkFaults::press(const char *button) const
{
    QTest::mouseClick(
        window->findChild<QAbstractButton *>(QString::fromLatin1(button)), Qt::LeftButton);
}

QString TestLinkFaults::status() const
{
    return statusOf(window.get());
}

void TestLinkFaults::faultEndsTruthfullyAndTheWindowRecovers_data()
{
    // The status right after the click ("" where either is true, as a name
    // lookup may or may not have failed by then), and once the fault is known.
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("afterClick");
    QTest::addColumn<QString>("settled");

    QTest::newRow("port refused") << Fault::Refused << failed << failed;
    QTest::newRow("peer accepts, then closes") << Fault::ClosedAtOnce << ok << failed;
    QTest::newRow("peer resets") << Fault::Reset << ok << failed;
    QTest::newRow("peer never reads") << Fault::NeverReads << ok << ok;
    QTest::newRow("accept queue full") << Fault::AcceptQueueFull << ok << failed;
    QTest::newRow("host name unresolvable") << Fault::UnresolvableName << QString() << failed;
}

void TestLinkFaults::faultEndsTruthfullyAndTheWindowRecovers()
{
    QFETCH(Fault, fault);
    QFETCH(QString, afterClick);
    QFETCH(QString, settled);
    // Looking up a name may ask a name server; only where nothing but
    // loopback is up can that query go nowhere.
    if (fault == Fault::UnresolvableName && !onlyLoopbackIsUp())
        QSKIP(
            "a name lookup could leave this machine; run inside a loopback-only network namespace");

    FaultyPeer peer(fault);
    connectTo(peer.host(), peer.port());
    if (!afterClick.isEmpty())
        QCOMPARE(status(), afterClick);
    QTRY_COMPARE_WITH_TIMEOUT(status(), settled, 10000);

    if (fault == Fault::NeverReads) {
        // Commands keep coming while the peer reads nothing: they wait in
        // the kernel's buffers and the window stays usable.
        for (int i = 0; i < 10; ++i)
            press(i % 2 ? "Command2" : "Command3");
        QCOMPARE(status(), ok);
        QTcpSocket *reader = peer.accepted();
        QVERIFY(reader);
        reader->setReadBufferSize(0);
        QTRY_COMPARE(reader->bytesAvailable(), qint64(20));
        QCOMPARE(reader->readAll(), QByteArray("\x10\x03\x10\x00", 4).repeated(5));
        return;
    }

    QVERIFY(!window->isConnected());
    ThreadedPeer board;
    connectTo(QStringLiteral("127.0.0.1"), board.port());
    QCOMPARE(status(), ok);
    press("Command3");
    QVERIFY(board.waitForBytes(2, 5s));
    QCOMPARE(board.received(), QByteArray("\x10\x03", 2));
}

void TestLinkFaults::closingWithPressesQueuedSendsNothingAfterTheClose()
{
    ThreadedPeer board;
    connectTo(QStringLiteral("127.0.0.1"), board.port());
    QCOMPARE(status(), ok);

    const auto post = [](auto *target, auto method) {
        QMetaObject::invokeMethod(target, method, Qt::QueuedConnection);
    };
    auto *ledOn = window->findChild<QAbstractButton *>(QStringLiteral("Command3"));
    auto *ledOff = window->findChild<QAbstractButton *>(QStringLiteral("Command2"));
    post(ledOn, &QAbstractButton::click);
    post(ledOff, &QAbstractButton::click);
    post(window.get(), &QWidget::close);
    post(ledOn, &QAbstractButton::click);
    post(ledOff, &QAbstractButton::click);
    QCoreApplication::processEvents();

    QVERIFY(!window->isVisible());
    QVERIFY(board.waitForBytes(4, 5s));
    window.reset(); // the link hands over all it was given before it goes
    QCOMPARE(board.received(), QByteArray("\x10\x03\x10\x00", 4));
}

QTEST_MAIN(TestLinkFaults)
#include "tst_linkfaults.moc"
