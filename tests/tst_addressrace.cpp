#include "AddressRace.h"
#include "LoopbackOnlyNetwork.h"
#include "PacketFilter.h"

#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
namespace sys = SocketSystem;
using Clock = AddressRace::Clock;

namespace {

const sys::SocketPolicy policy{1s, 1s, 10, 1000ms};

tcp_info kernelFigures(int socket)
{
    tcp_info info = {};
    socklen_t size = sizeof info;
    ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size);
    return info;
}

// One board reached on two addresses, 127.0.0.1 and ::1, on one port; the
// test accepts its connections by hand and looks at how each stands.
class TwoAddressBoard {
public:
    enum class Seen { Open, Reset, Ended };

    explicit TwoAddressBoard(bool listenOnVersion6 = true)
    {
        sockaddr_in address4 = {};
        address4.sin_family = AF_INET;
        address4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        version4_ = listenOn(reinterpret_cast<sockaddr *>(&address4), sizeof address4);
        socklen_t size = sizeof address4;
        ::getsockname(version4_, reinterpret_cast<sockaddr *>(&address4), &size);
        port_ = ntohs(address4.sin_port);
        if (!listenOnVersion6)
            return;
        sockaddr_in6 address6 = {};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = htons(port_);
        version6_ = listenOn(reinterpret_cast<sockaddr *>(&address6), sizeof address6);
    }
    ~TwoAddressBoard()
    {
        for (const int descriptor : {version4_, version6_, accepted4_, accepted6_})
            if (descriptor >= 0)
                ::close(descriptor);
    }

    std::uint16_t port() const { return port_; }

    // Takes the connections that have arrived; true once there is one on
    // each address.
    bool acceptBoth()
    {
        if (accepted4_ < 0)
            accepted4_ = ::accept4(version4_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted6_ < 0)
            accepted6_ = ::accept4(version6_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return accepted4_ >= 0 && accepted6_ >= 0;
    }

    Seen version4() const { return seen(accepted4_); }
    Seen version6() const { return seen(accepted6_); }

private:
    static int listenOn(const sockaddr *address, socklen_t size)
    {
        const int descriptor = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        if (address->sa_family == AF_INET6)
            ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (::bind(descriptor, address, size) != 0 || ::listen(descriptor, 4) != 0)
            qFatal("the board cannot listen: %s", std::strerror(errno));
        return descriptor;
    }

    // As the board's kernel has it, without reading: a reset closes the
    // connection, the client's orderly end leaves it waiting for the board's.
    static Seen seen(int connection)
    {
        const tcp_info info = kernelFigures(connection);
        if (info.tcpi_state == TCP_ESTABLISHED)
            return Seen::Open;
        return info.tcpi_state == TCP_CLOSE ? Seen::Reset : Seen::Ended;
    }

    int version4_ = -1;
    int version6_ = -1;
    int accepted4_ = -1;
    int accepted6_ = -1;
    std::uint16_t port_ = 0;
};

std::vector<sys::Address> addresses(std::uint16_t port, std::initializer_list<const char *> texts)
{
    std::vector<sys::Address> found;
    for (const char *text : texts)
        found.push_back(sys::resolveNumeric(text, port)->addresses.front());
    return found;
}

// What a poll of the race's attempts finds within the time.
std::vector<sys::Readiness> pollAttempts(const AddressRace &race, std::chrono::milliseconds time)
{
    const std::vector<sys::Watch> watches = race.watches();
    sys::PollSet poll;
    const std::size_t first = poll.add(watches);
    poll.wait(Clock::now() + time);
    return poll.readiness(first, watches.size());
}

// Polls the race at the time given (by default the clock's) until an
// attempt wins; none after 10 s.
std::optional<AddressRace::Winner> winnerOf(
    AddressRace &race, std::optional<Clock::time_point> now = std::nullopt)
{
    const Clock::time_point giveUp = Clock::now() + 10s;
    while (Clock::now() < giveUp) {
        race.advance(pollAttempts(race, 10ms), now.value_or(Clock::now()));
        if (std::optional<AddressRace::Winner> winner = race.takeWinner())
            return winner;
    }
    return std::nullopt;
}

// The board's packets to ::1 are dropped for as long as the object lives.
class SilentVersion6 {
public:
    explicit SilentVersion6(std::uint16_t port)
    {
        silent_ = PacketFilter::replaceInputRules(
            table, QStringLiteral("ip6 daddr ::1 tcp dport %1 drop").arg(port));
    }
    ~SilentVersion6() { end(); }
    bool silent() const { return silent_; }
    void end()
    {
        if (silent_)
            PacketFilter::deleteTables({table});
        silent_ = false;
    }

private:
    static inline const QString table = QStringLiteral("korvane_silent_version6");
    bool silent_ = false;
};

// A port on 127.0.0.1 that no socket holds now.
std::uint16_t freePort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        qFatal("no free port: %s", std::strerror(errno));
    ::close(descriptor);
    return ntohs(address.sin_port);
}

// A race to the board on ::1, which is silent, then on 127.0.0.1, begun
// at start: the first attempt is under way.
struct RaceFromASilentAddress {
    TwoAddressBoard board;
    SilentVersion6 silence{board.port()};
    AddressRace race{addresses(board.port(), {"::1", "127.0.0.1"}), policy};
    Clock::time_point start = Clock::now();

    RaceFromASilentAddress() { race.advance({}, start); }
};

} // namespace

// The connects to the addresses of one name, raced: the start of each, and
// the one connection to the board that is left.
class TestAddressRace : public QObject {
    Q_OBJECT

private slots:
    void init();
    void nextAddressStartsAfterTheDelay();
    void nextAddressStartsAtOnceAfterAFailure();
    void boardKeepsOnlyTheWinner();
    void unansweredAddressIsTriedAfresh();
    void freshAttemptWinsWithAHandshakeOfOneTry_data();
    void freshAttemptWinsWithAHandshakeOfOneTry();
};

void TestAddressRace::init()
{
    if (const QString why = PacketFilter::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

// The race is given the time, so that the delay is met to the millisecond.
void TestAddressRace::nextAddressStartsAfterTheDelay()
{
    RaceFromASilentAddress fixture;
    QVERIFY(fixture.silence.silent());
    AddressRace &race = fixture.race;
    const Clock::time_point start = fixture.start;
    QCOMPARE(race.watches().size(), 1u);
    QVERIFY(race.nextStart() == start + AddressRace::nextAttemptDelay);
    race.advance(pollAttempts(race, 0ms), start + AddressRace::nextAttemptDelay - 1ms);
    QCOMPARE(race.watches().size(), 1u);
    race.advance(pollAttempts(race, 0ms), start + AddressRace::nextAttemptDelay);
    QCOMPARE(race.watches().size(), 2u);
    // Next, ::1 is tried afresh.
    QVERIFY(race.nextStart() == start + AddressRace::freshAttemptInterval);

    const std::optional<AddressRace::Winner> winner = winnerOf(race);
    QVERIFY(winner);
    QCOMPARE(winner->address, std::string("127.0.0.1"));
    sys::closeSocket(winner->socket);
}

void TestAddressRace::nextAddressStartsAtOnceAfterAFailure()
{
    TwoAddressBoard board(false); // ::1 refuses
    AddressRace race(addresses(board.port(), {"::1", "127.0.0.1"}), policy);
    const Clock::time_point start = Clock::now();
    race.advance({}, start);
    // Still within the delay, as far as the race knows.
    QTRY_VERIFY_WITH_TIMEOUT(
        (race.advance(pollAttempts(race, 10ms), start), race.lastFailure()), 10000);
    QCOMPARE(race.lastFailedAddress(), std::string("::1"));
    QVERIFY(sys::isRefused(race.lastFailure()));
    const std::optional<AddressRace::Winner> winner = winnerOf(race, start);
    QVERIFY(winner);
    QCOMPARE(winner->address, std::string("127.0.0.1"));
    sys::closeSocket(winner->socket);
}

// Both attempts are answered before the race looks (a busy machine looks
// late): the board has taken both connections, in the order their
// handshakes ended. The one answered first wins, although it started
// second, as a board that serves one connection at a time serves that
// one; the other is ended at once, cleanly, before any byte.
void TestAddressRace::boardKeepsOnlyTheWinner()
{
    RaceFromASilentAddress fixture;
    QVERIFY(fixture.silence.silent());
    AddressRace &race = fixture.race;
    TwoAddressBoard &board = fixture.board;
    race.advance({}, fixture.start + AddressRace::nextAttemptDelay);
    QCOMPARE(race.watches().size(), 2u);
    // 127.0.0.1 is answered at once; the kernel sends the SYN to ::1 again
    // after a second.
    fixture.silence.end();
    QTRY_VERIFY_WITH_TIMEOUT(board.acceptBoth(), 10000);

    const std::vector<sys::Readiness> found = pollAttempts(race, 10s);
    QVERIFY(found.at(0).writable && found.at(1).writable);
    race.advance(found, Clock::now());
    std::optional<AddressRace::Winner> winner = race.takeWinner();
    QVERIFY(winner);
    const auto closeWinner = qScopeGuard([&] { sys::closeSocket(winner->socket); });
    QCOMPARE(winner->address, std::string("127.0.0.1"));
    QVERIFY(race.watches().empty());
    QTRY_VERIFY_WITH_TIMEOUT(board.version6() == TwoAddressBoard::Seen::Ended, 10000);
    QVERIFY(board.version4() == TwoAddressBoard::Seen::Open);
}

void TestAddressRace::unansweredAddressIsTriedAfresh()
{
    TwoAddressBoard board;
    SilentVersion6 silence(board.port());
    QVERIFY(silence.silent());
    AddressRace race(addresses(board.port(), {"::1"}), policy);
    const Clock::time_point start = Clock::now();
    race.advance({}, start);
    for (int fresh = 1; fresh <= AddressRace::freshAttemptsPerAddress; ++fresh) {
        const Clock::time_point due = start + fresh * AddressRace::freshAttemptInterval;
        QVERIFY(race.nextStart() == due);
        race.advance(pollAttempts(race, 0ms), due - 1ms);
        QCOMPARE(race.watches().size(), std::size_t(fresh));
        race.advance(pollAttempts(race, 0ms), due);
        QCOMPARE(race.watches().size(), std::size_t(fresh + 1));
    }
    QVERIFY(!race.nextStart());
    race.advance(pollAttempts(race, 0ms), start + 10s);
    QCOMPARE(race.watches().size(), std::size_t(AddressRace::freshAttemptsPerAddress + 1));

    race.giveUp();
    QVERIFY(race.lost());
    QCOMPARE(race.lastFailedAddress(), std::string("::1"));
}

void TestAddressRace::freshAttemptWinsWithAHandshakeOfOneTry_data()
{
    // Every packet of the first attempt, from its local port (%1) to the
    // board's (%2), or back.
    QTest::addColumn<QString>("lost");
    QTest::newRow("its SYN lost") << QStringLiteral("tcp sport %1 tcp dport %2 drop");
    QTest::newRow("the board's answer lost") << QStringLiteral("tcp sport %2 tcp dport %1 drop");
}

// The kernel never resends the first attempt's SYN in time to matter: a
// fresh attempt wins, whose retransmission time-out is the link's own.
void TestAddressRace::freshAttemptWinsWithAHandshakeOfOneTry()
{
    QFETCH(QString, lost);
    TwoAddressBoard board(false);
    const std::uint16_t firstPort = freePort();
    const QString table = QStringLiteral("korvane_first_attempt_lost");
    QVERIFY(PacketFilter::replaceInputRules(table, lost.arg(firstPort).arg(board.port())));
    const auto endLoss = qScopeGuard([&] { PacketFilter::deleteTables({table}); });

    AddressRace race(addresses(board.port(), {"127.0.0.1"}), policy);
    race.connectFrom("127.0.0.1", firstPort);
    const Clock::time_point start = Clock::now();
    race.advance({}, start);
    const Clock::time_point fresh = start + AddressRace::freshAttemptInterval;
    race.advance(pollAttempts(race, 0ms), fresh);
    QCOMPARE(race.watches().size(), 2u);
    const std::optional<AddressRace::Winner> winner = winnerOf(race, fresh);
    QVERIFY(winner);
    const auto closeWinner = qScopeGuard([&] { sys::closeSocket(winner->socket); });
    QVERIFY(race.watches().empty());
    QVERIFY(sys::localPort(winner->socket) != firstPort);
    const tcp_info figures = kernelFigures(winner->socket);
    QCOMPARE(figures.tcpi_total_retrans, 0u);
    QVERIFY2(figures.tcpi_rto < 1'000'000, qPrintable(QString::number(figures.tcpi_rto)));
}

// The network namespace is made before any thread starts.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    TestAddressRace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_addressrace.moc"
