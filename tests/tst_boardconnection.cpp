#include "BoardConnection.h"
#include "BoardHost.h"
#include "BoardSilence.h"
#include "FakeBoard.h"
#include "LedCommand.h"
#include "LedNames.h"
#include "LoopbackListener.h"
#include "LoopbackOnlyNetwork.h"
#include "PollLoop.h"

#include <QTest>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using State = BoardConnection::State;
using Ending = BoardConnection::Ending;

static_assert(ledValueOfName("LED ON") == LedCommand::on);
static_assert(ledValueOfName("LED OFF") == LedCommand::off);

namespace {

// A board the test steps through by hand on plain sockets: it accepts one
// connection and then does only what the test tells it.
class ScriptedBoard {
public:
    ~ScriptedBoard()
    {
        if (connection_ >= 0)
            ::close(connection_);
    }

    std::uint16_t port() const { return listener_.port(); }

    // Before accepting: the receive buffer of the connection to come.
    void takeLittle()
    {
        const int bytes = 4096;
        ::setsockopt(listener_.descriptor(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    bool accept()
    {
        pollfd entry{listener_.descriptor(), POLLIN, 0};
        if (::poll(&entry, 1, 10000) != 1)
            return false;
        if (connection_ >= 0)
            ::close(connection_);
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        connection_ = ::accept(listener_.descriptor(), reinterpret_cast<sockaddr *>(&peer), &size);
        peerPort_ = ntohs(peer.sin_port);
        return connection_ >= 0;
    }
    // The port that the connection accepted last came from.
    std::uint16_t peerPort() const { return peerPort_; }
    // Up to count bytes, as they come within 10 s; fewer at the end.
    QByteArray read(int count)
    {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd entry{connection_, POLLIN, 0};
            if (::poll(&entry, 1, 10000) != 1)
                break;
            char chunk[4096];
            const ssize_t got
                = ::recv(connection_, chunk, std::min<int>(count - bytes.size(), 4096), 0);
            if (got <= 0) {
                lastReadError_ = got < 0 ? errno : 0;
                break;
            }
            bytes.append(chunk, got);
        }
        return bytes;
    }
    // Whether the next read finds the end of the stream (a FIN), rather
    // than a reset or more bytes.
    bool readsEnd()
    {
        pollfd entry{connection_, POLLIN, 0};
        if (::poll(&entry, 1, 10000) != 1)
            return false;
        char byte;
        return ::recv(connection_, &byte, 1, 0) == 0;
    }
    int lastReadError() const { return lastReadError_; }
    void write(const QByteArray &bytes) { ::send(connection_, bytes.data(), bytes.size(), 0); }
    void endSending() { ::shutdown(connection_, SHUT_WR); }
    void close()
    {
        ::close(connection_);
        connection_ = -1;
    }
    void reset()
    {
        const linger abortive = {1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close();
    }
    // The error the connection holds, after the test waited for it.
    int pendingError() const
    {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(connection_, SOL_SOCKET, SO_ERROR, &error, &size);
        return error;
    }

private:
    LoopbackListener listener_{"the scripted board"};
    int connection_ = -1;
    std::uint16_t peerPort_ = 0;
    int lastReadError_ = 0;
};

// Drives the connection as its owner's poll loop would, until the
// condition holds or 10 s have passed.
bool driveUntil(BoardConnection &connection, const std::function<bool()> &condition)
{
    const auto giveUp = BoardConnection::Clock::now() + 10s;
    PollLoop loop;
    while (!condition()) {
        if (BoardConnection::Clock::now() >= giveUp)
            return false;
        loop.wait(connection.wait(), giveUp);
        connection.advance(loop.connectionReadiness());
    }
    return true;
}

bool driveUntilState(BoardConnection &connection, State state)
{
    return driveUntil(connection, [&] { return connection.state() == state; });
}

// Opens the connection to the board and drives it until the board has
// taken it and it is established.
bool establish(BoardConnection &connection, ScriptedBoard &board)
{
    connection.open("127.0.0.1", board.port(), BoardConnection::Clock::now() + 10s);
    return board.accept() && driveUntilState(connection, State::Established);
}

const std::array<std::uint8_t, 2> command = LedCommand::encode(LedCommand::on);

// The engine's own policy, with or without the cap on the retransmission
// time-out, as kernels that take it and kernels that refuse it run.
BoardConnection::Policy policyWithCap(bool capped)
{
    BoardConnection::Policy policy;
    if (!capped)
        policy.retransmissionCap.reset();
    return policy;
}

BoardConnection::Clock::time_point inSeconds(int seconds)
{
    return BoardConnection::Clock::now() + std::chrono::seconds(seconds);
}

} // namespace

// The engine of every board connection, against boards that misbehave in
// the ways that fooled the older code.
class TestBoardConnection : public QObject {
    Q_OBJECT

private slots:
    void countStaysTrueAfterTheBoardCloses();
    void resetNeverCountsWhatWasNotAcknowledged();
    void closeIsCleanWhileTheBoardTalksBack();
    void boardThatStopsTakingIsResetAtTheLimit();
    void limitIsDecidedOnTheCountOfThatMoment();
    void silentBoardIsGivenUpOnlyAfterTheKernelsTries_data();
    void silentBoardIsGivenUpOnlyAfterTheKernelsTries();
    void boardThatMissedOurResetIsFreedByTheNextOpen_data();
    void boardThatMissedOurResetIsFreedByTheNextOpen();
    void resetRightAfterTheHandshakeIsTheBoardsReset();
    void attemptEndsTellWhichStepFailed_data();
    void attemptEndsTellWhichStepFailed();
    void floodHoldsUpNeitherCommandsNorTheClose();
    void hostTextIsReadWithoutQt();
};

void TestBoardConnection::countStaysTrueAfterTheBoardCloses()
{
    ScriptedBoard board;
    BoardConnection connection;
    QVERIFY(establish(connection, board));
    QVERIFY(connection.send(command));
    QVERIFY(connection.send(command));
    QCOMPARE(board.read(4).size(), 4);
    board.close();
    QVERIFY(driveUntilState(connection, State::Ended));
    QCOMPARE(connection.ending(), Ending::ClosedByBoard);
    QCOMPARE(connection.bytesAcknowledged(), 4u);
}

// After a reset the kernel empties its send queue: a count taken from the
// queue would call every byte acknowledged.
void TestBoardConnection::resetNeverCountsWhatWasNotAcknowledged()
{
    ScriptedBoard board;
    board.takeLittle();
    BoardConnection connection;
    QVERIFY(establish(connection, board));
    // Far more than the board's window: most of it stays unacknowledged.
    const std::vector<std::uint8_t> lots(256 * 1024, 0x10);
    QVERIFY(connection.send(lots));
    QVERIFY(driveUntil(connection, [&] { return connection.bytesAcknowledged() > 0; }));
    board.reset();
    QVERIFY(driveUntilState(connection, State::Ended));
    QCOMPARE(connection.ending(), Ending::ResetByBoard);
    QVERIFY2(connection.bytesAcknowledged() < lots.size() / 2,
        qPrintable(QString::number(connection.bytesAcknowledged())));
}

// Closing over unread bytes would reset the connection: the board would
// see a reset instead of the end, and could lose what it had not read.
void TestBoardConnection::closeIsCleanWhileTheBoardTalksBack()
{
    ScriptedBoard board;
    BoardConnection connection;
    QVERIFY(establish(connection, board));
    QVERIFY(connection.send(command));
    QVERIFY(driveUntil(connection, [&] { return connection.bytesAcknowledged() == 2; }));
    connection.close(5s);
    QCOMPARE(board.read(2), QByteArray::fromHex("1003"));
    board.write("answer after the end of the commands");
    QVERIFY(board.readsEnd());
    board.write("more talk after the end");
    board.endSending();
    QVERIFY(driveUntilState(connection, State::Ended));
    QCOMPARE(connection.ending(), Ending::Closed);
    // A reset from our side would have arrived by the time our close ended.
    QCOMPARE(board.pendingError(), 0);
}

void TestBoardConnection::boardThatStopsTakingIsResetAtTheLimit()
{
    ScriptedBoard board;
    board.takeLittle();
    BoardConnection::Policy policy;
    policy.unacknowledgedLimit = 300ms;
    BoardConnection connection(policy);
    QVERIFY(establish(connection, board));
    const std::vector<std::uint8_t> lots(256 * 1024, 0x10);
    const auto sentAt = BoardConnection::Clock::now();
    QVERIFY(connection.send(lots));
    // A close does not wait past the limit either.
    connection.close(10ms);
    QVERIFY(driveUntilState(connection, State::Ended));
    QCOMPARE(connection.ending(), Ending::Unacknowledged);
    QVERIFY(BoardConnection::Clock::now() - sentAt >= 300ms);
    // The board learns at once that the connection is gone.
    board.read(int(lots.size()));
    QCOMPARE(board.lastReadError(), ECONNRESET);
}

// Bytes that the board acknowledged after the last check of the count, but
// before the limit, are not reset: the limit reads the kernel's count of
// its own moment. The board takes them only as the limit draws near, once
// the connection has nothing left to do before it but the limit itself.
// That moment lasts one check of the count (16 ms at most): a busy machine
// may wake the test only once the limit has passed, when the connection,
// rightly, gives the board up. The scenario is then played again.
void TestBoardConnection::limitIsDecidedOnTheCountOfThatMoment()
{
    for (int play = 0; play < 5; ++play) {
        ScriptedBoard board;
        board.takeLittle();
        BoardConnection::Policy policy;
        policy.unacknowledgedLimit = 300ms;
        BoardConnection connection(policy);
        QVERIFY(establish(connection, board));
        // More than the board's window, less than the kernel's send buffer.
        const std::vector<std::uint8_t> some(16 * 1024, 0x10);
        const auto limitAt = BoardConnection::Clock::now() + policy.unacknowledgedLimit;
        QVERIFY(connection.send(some));
        // The deadline that comes next is the limit's once it lies past the
        // earliest moment the limit can be.
        QVERIFY(driveUntil(connection, [&] {
            const auto deadline = connection.wait().deadline;
            return connection.state() != State::Established || (deadline && *deadline >= limitAt);
        }));
        if (connection.state() != State::Established) {
            QCOMPARE(connection.ending(), Ending::Unacknowledged);
            QVERIFY(BoardConnection::Clock::now() >= limitAt);
            continue;
        }
        QVERIFY(connection.bytesAcknowledged() < some.size());
        const BoardConnection::Wait atLimit = connection.wait();
        QCOMPARE(board.read(int(some.size())).size(), int(some.size()));
        QTRY_VERIFY_WITH_TIMEOUT(
            SocketSystem::acknowledgedBytes(atLimit.watches.at(0).descriptor) == some.size() + 1,
            10000);
        std::this_thread::sleep_until(*atLimit.deadline);
        connection.advance();
        QCOMPARE(connection.state(), State::Established);
        QCOMPARE(connection.bytesAcknowledged(), some.size());
        return;
    }
    QFAIL("every play woke past the limit before its last check of the count");
}

void TestBoardConnection::silentBoardIsGivenUpOnlyAfterTheKernelsTries_data()
{
    QTest::addColumn<bool>("capped");
    QTest::addColumn<int>("unansweredRetransmissions");
    QTest::addColumn<int>("ceilingMs");
    // The kernel's time-out starts at 200 ms at least and doubles: three
    // retransmissions cannot be over before 1.4 s.
    QTest::addColumn<int>("notBeforeMs");

    for (const bool capped : {true, false}) {
        const char *mode = capped ? "with the cap" : "without the cap";
        QTest::addRow("three unanswered tries, %s", mode) << capped << 3 << 10000 << 1000;
        QTest::addRow("the ceiling whatever the kernel did, %s", mode)
            << capped << 1000 << 1500 << 1500;
    }
}

// A link that loses packets may lose a command and its first resends: the
// limit alone is no reason to give up the board while the kernel has tried
// it only a few times, and the ceiling holds whatever the kernel does.
void TestBoardConnection::silentBoardIsGivenUpOnlyAfterTheKernelsTries()
{
    QFETCH(bool, capped);
    QFETCH(int, unansweredRetransmissions);
    QFETCH(int, ceilingMs);
    QFETCH(int, notBeforeMs);
    if (const QString why = BoardSilence::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    ScriptedBoard board;
    BoardConnection::Policy policy = policyWithCap(capped);
    policy.unacknowledgedLimit = 300ms;
    policy.unansweredRetransmissions = unansweredRetransmissions;
    policy.cappedCeiling = policy.unacknowledgedCeiling = std::chrono::milliseconds(ceilingMs);
    BoardConnection connection(policy);
    QVERIFY(establish(connection, board));
    BoardSilence silence(board.port());
    QVERIFY(silence.begin());
    const auto sentAt = BoardConnection::Clock::now();
    QVERIFY(connection.send(command));
    QVERIFY(driveUntilState(connection, State::Ended));
    const auto took = BoardConnection::Clock::now() - sentAt;
    qInfo("given up after %lld ms",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    QCOMPARE(connection.ending(), Ending::Unacknowledged);
    QVERIFY(took >= std::chrono::milliseconds(notBeforeMs));
}

void TestBoardConnection::boardThatMissedOurResetIsFreedByTheNextOpen_data()
{
    QTest::addColumn<bool>("capped");
    QTest::newRow("with the cap") << true;
    QTest::newRow("without the cap") << false;
}

// Our reset is lost in the board's silence, so that the board still holds
// the connection. The next open() comes from the same port: the board's
// stack answers the stale connection, our side resets it in step, and the
// handshake's next try finds the board free.
void TestBoardConnection::boardThatMissedOurResetIsFreedByTheNextOpen()
{
    QFETCH(bool, capped);
    if (const QString why = BoardSilence::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    ScriptedBoard board;
    BoardConnection::Policy policy = policyWithCap(capped);
    policy.unacknowledgedLimit = 300ms;
    policy.cappedCeiling = policy.unacknowledgedCeiling = 300ms;
    BoardConnection connection(policy);
    QVERIFY(establish(connection, board));
    const std::uint16_t givenUpPort = board.peerPort();
    {
        BoardSilence silence(board.port());
        QVERIFY(silence.begin());
        QVERIFY(connection.send(command));
        QVERIFY(driveUntilState(connection, State::Ended));
        QCOMPARE(connection.ending(), Ending::Unacknowledged);
    }
    QCOMPARE(board.pendingError(), 0);

    connection.open("127.0.0.1", board.port(), inSeconds(10));
    QVERIFY(driveUntil(connection, [&] { return board.pendingError() == ECONNRESET; }));
    QVERIFY(board.accept());
    QVERIFY(driveUntilState(connection, State::Established));
    QCOMPARE(board.peerPort(), givenUpPort);
}

// A board that takes one connection at a time accepts a second one and
// resets it at once, before the connect is seen to have succeeded: that is
// the board's reset, not an address that cannot be reached.
void TestBoardConnection::resetRightAfterTheHandshakeIsTheBoardsReset()
{
    ScriptedBoard board;
    BoardConnection connection;
    connection.open("127.0.0.1", board.port(), inSeconds(10));
    QVERIFY(board.accept());
    board.reset();
    QVERIFY(driveUntilState(connection, State::Ended));
    QCOMPARE(connection.ending(), Ending::ResetByBoard);
    QCOMPARE(connection.bytesAcknowledged(), 0u);
}

void TestBoardConnection::attemptEndsTellWhichStepFailed_data()
{
    QTest::addColumn<FakeBoard::Behaviour>("behaviour");
    QTest::addColumn<QString>("host"); // empty: 127.0.0.1
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("ending");

    QTest::newRow("refused") << FakeBoard::Behaviour::Refuses << QString() << 5000
                             << int(Ending::Refused);
    QTest::newRow("no answer") << FakeBoard::Behaviour::NeverAnswers << QString() << 300
                               << int(Ending::ConnectTimedOut);
    QTest::newRow("listening") << FakeBoard::Behaviour::Records << QString() << 5000
                               << int(Ending::None);
    QTest::newRow("a name") << FakeBoard::Behaviour::Records << QStringLiteral("localhost") << 5000
                            << int(Ending::None);
    QTest::newRow("a name nobody knows")
        << FakeBoard::Behaviour::Records << QStringLiteral("board.invalid") << 5000
        << int(Ending::NameNotFound);
}

void TestBoardConnection::attemptEndsTellWhichStepFailed()
{
    QFETCH(FakeBoard::Behaviour, behaviour);
    QFETCH(QString, host);
    QFETCH(int, deadlineMs);
    QFETCH(int, ending);

    if (!host.isEmpty() && !inLoopbackOnlyNetwork())
        QSKIP(qPrintable(whyNoLoopbackOnlyNetwork()));
    FakeBoard board(behaviour);
    BoardConnection connection;
    connection.open(host.isEmpty() ? "127.0.0.1" : host.toStdString(), board.port(),
        BoardConnection::Clock::now() + std::chrono::milliseconds(deadlineMs));
    QVERIFY(driveUntil(connection, [&] {
        return connection.state() == State::Ended || connection.state() == State::Established;
    }));
    QCOMPARE(int(connection.ending()), ending);
    if (ending == int(Ending::None))
        QCOMPARE(connection.address(), std::string("127.0.0.1"));
}

void TestBoardConnection::floodHoldsUpNeitherCommandsNorTheClose()
{
    FakeBoard board(FakeBoard::Behaviour::Floods);
    BoardConnection connection;
    connection.open("127.0.0.1", board.port(), inSeconds(10));
    QVERIFY(driveUntilState(connection, State::Established));
    for (int sent = 0; sent < 10; ++sent) {
        QVERIFY(connection.send(command));
        QVERIFY(driveUntil(
            connection, [&] { return connection.bytesAcknowledged() == connection.bytesSent(); }));
    }
    QVERIFY(board.waitForBytes(20, 10s));
    // The board never ends its side: the close ends at its grace.
    connection.close(200ms);
    QVERIFY(driveUntilState(connection, State::Ended));
    QCOMPARE(connection.ending(), Ending::Closed);
}

void TestBoardConnection::hostTextIsReadWithoutQt()
{
    QCOMPARE(boardHostFromText("192.168.000.010"), std::string("192.168.0.10"));
    QCOMPARE(boardHostFromText("[::1]"), std::string("::1"));
    QCOMPARE(boardHostFromText(" 127.0.0.1"), std::string("127.0.0.1"));
}

// Names are looked up only where nothing but loopback exists; the network
// namespace is made before any thread starts.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    TestBoardConnection test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_boardconnection.moc"
