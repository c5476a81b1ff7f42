#include "BoardSilence.h"
#include "Form1.h"
#include "LoopbackOnlyNetwork.h"
#include "ThreadedPeer.h"
#include "UnansweringListener.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/socket.h>

using namespace std::chrono_literals;

enum class Fault { Refused, ClosedAtOnce, Reset, NeverReads, AcceptQueueFull, UnresolvableName };
Q_DECLARE_METATYPE(Fault)

// One step of a scenario against a board that can fall silent.
struct Step {
    enum class Kind {
        Connect, // the user clicks "Connection" with the board's address
        Press, // the user clicks "LED ON" (text "ON") or "LED OFF"
        Silence, // the board stops answering anything
        Speak, // the board answers again
        Wait, // time passes: a lower bound, never a limit
        Shows, // the status reads the text now
        Becomes, // the status comes to read the text
        Holds, // the status keeps reading the text for the time
        Received, // the board has received exactly these bytes, all told
    };
    Step(Kind kind, QString text = {}, std::chrono::milliseconds time = {})
        : kind(kind), text(std::move(text)), time(time)
    {
    }

    Kind kind;
    QString text;
    std::chrono::milliseconds time;
};
using Script = QList<Step>;
Q_DECLARE_METATYPE(Script)

namespace {

const QString ok = QStringLiteral("Connection - OK");
const QString failed = QStringLiteral("Connection - Fail");
const QString connecting = QStringLiteral("Connecting...");
const QString sendFailed = QStringLiteral("LED Send - Fail");

// The steps of a scenario, as its rows read them.
namespace step {
Step connect()
{
    return {Step::Kind::Connect};
}
Step press(const char *led)
{
    return {Step::Kind::Press, QString::fromLatin1(led)};
}
Step silence()
{
    return {Step::Kind::Silence};
}
Step speak()
{
    return {Step::Kind::Speak};
}
Step wait(std::chrono::milliseconds time)
{
    return {Step::Kind::Wait, {}, time};
}
Step shows(const QString &status)
{
    return {Step::Kind::Shows, status};
}
Step becomes(const QString &status)
{
    return {Step::Kind::Becomes, status};
}
Step holds(const QString &status, std::chrono::milliseconds time)
{
    return {Step::Kind::Holds, status, time};
}
Step received(const char *hex)
{
    return {Step::Kind::Received, QString::fromLatin1(hex)};
}
} // namespace step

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

public:
    explicit TestLinkFaults(QString noPrivateNetwork)
        : noPrivateNetwork_(std::move(noPrivateNetwork))
    {
    }

private slots:
    void init();
    void cleanup();
    void faultEndsTruthfullyAndTheWindowRecovers_data();
    void faultEndsTruthfullyAndTheWindowRecovers();
    void closingWithPressesQueuedSendsNothingAfterTheClose();
    void silentBoardIsNoticedAndBriefSilenceSurvived_data();
    void silentBoardIsNoticedAndBriefSilenceSurvived();

private:
    void connectTo(const QString &host, quint16 port) const;
    void press(const char *button) const;
    QString status() const;
    void run(const Step &step, ThreadedPeer &board, BoardSilence &silence);

    QString noPrivateNetwork_;
    std::unique_ptr<Form1> window;
    QElapsedTimer sinceLastAction;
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
    QTest::newRow("accept queue full") << Fault::AcceptQueueFull << connecting << failed;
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

void TestLinkFaults::silentBoardIsNoticedAndBriefSilenceSurvived_data()
{
    using namespace std::chrono_literals;
    using namespace step;
    QTest::addColumn<Script>("script");

    QTest::newRow("silent after a press") << Script{step::connect(), shows(ok), step::press("ON"),
        received("10 03"), silence(), step::press("OFF"), becomes(failed), speak(), step::connect(),
        shows(ok), step::press("ON"), received("10 03 10 03")};
    QTest::newRow("silent while idle") << Script{step::connect(), shows(ok), silence(),
        becomes(failed), speak(), step::connect(), shows(ok), step::press("ON"), received("10 03")};
    QTest::newRow("idle probes carry no bytes")
        << Script{step::connect(), shows(ok), step::wait(3s), step::press("ON"), step::wait(2s),
               step::press("OFF"), received("10 03 10 00"), shows(ok)};
    // Past the link's 3.5 s limit, so that a false alarm would show.
    QTest::newRow("silent for 1 s around a press")
        << Script{step::connect(), shows(ok), silence(), step::press("ON"), step::wait(1s), speak(),
               received("10 03"), holds(ok, 4s), received("10 03")};
    QTest::newRow("silent for 1 s while idle")
        << Script{step::connect(), shows(ok), step::wait(1500ms), silence(), step::wait(1s),
               speak(), holds(ok, 4s), step::press("ON"), received("10 03")};
    QTest::newRow("attempt never answered") << Script{silence(), step::connect(), shows(connecting),
        becomes(failed), speak(), step::connect(), shows(ok), step::press("ON"), received("10 03")};
    // The attempt's second try leaves at 1 s, once the board answers again.
    QTest::newRow("attempt answered late") << Script{silence(), step::connect(), shows(connecting),
        step::press("ON"), shows(sendFailed), step::wait(500ms), speak(), becomes(ok),
        step::press("OFF"), received("10 00"), shows(ok)};
}

void TestLinkFaults::silentBoardIsNoticedAndBriefSilenceSurvived()
{
    QFETCH(Script, script);
    if (!noPrivateNetwork_.isEmpty())
        QSKIP(qPrintable(noPrivateNetwork_));
    if (const QString why = BoardSilence::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));

    ThreadedPeer board;
    BoardSilence silence(board.port());
    sinceLastAction.start();
    for (const Step &step : std::as_const(script)) {
        run(step, board, silence);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestLinkFaults::run(const Step &step, ThreadedPeer &board, BoardSilence &silence)
{
    const auto restartClock = [this] { sinceLastAction.restart(); };
    switch (step.kind) {
    case Step::Kind::Connect:
        restartClock();
        connectTo(QStringLiteral("127.0.0.1"), board.port());
        break;
    case Step::Kind::Press:
        restartClock();
        press(step.text == QLatin1String("ON") ? "Command3" : "Command2");
        break;
    case Step::Kind::Silence:
        restartClock();
        QVERIFY(silence.begin());
        break;
    case Step::Kind::Speak:
        restartClock();
        QVERIFY(silence.end());
        break;
    case Step::Kind::Wait:
        QTest::qWait(static_cast<int>(step.time.count()));
        break;
    case Step::Kind::Shows:
        QCOMPARE(status(), step.text);
        break;
    case Step::Kind::Becomes:
        // Generous: a limit here only stops a test that has already failed.
        QTRY_COMPARE_WITH_TIMEOUT(status(), step.text, 30000);
        qInfo("\"%s\" %lld ms after the last action", qPrintable(step.text),
            static_cast<long long>(sinceLastAction.elapsed()));
        break;
    case Step::Kind::Holds: {
        // A wait that only proves that nothing happens.
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < step.time.count() && status() == step.text)
            QTest::qWait(50);
        QCOMPARE(status(), step.text);
        break;
    }
    case Step::Kind::Received: {
        const QByteArray expected = QByteArray::fromHex(step.text.toLatin1());
        QVERIFY(board.waitForBytes(expected.size(), 10s));
        QCOMPARE(board.received().toHex(' '), expected.toHex(' '));
        break;
    }
    }
}

// The network namespace is made before Qt starts any thread.
int main(int argc, char *argv[])
{
    const QString noPrivateNetwork = enterLoopbackOnlyNetwork();
    QApplication app(argc, argv);
    TestLinkFaults test(noPrivateNetwork);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linkfaults.moc"
