#include "FakeBoard.h"

#include "LedCommand.h"
#include "LoopbackOnlyNetwork.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <linux/tcp.h> // its tcp_info has the newer counters
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int pollMs = 20;
// The kernel's number for an established connection in tcp_info.
constexpr int tcpEstablished = 1;

// A port on 127.0.0.1 that was free a moment ago and has no listener now.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("the board cannot listen on 127.0.0.1");
    // The number is read before the probe's destructor closes the listener, which is what leaves
    // the port without one.
    return probe.serverPort();
}

// Room for one waiting connection, taken by the first filler; the second
// makes sure the queue is full before anyone else tries, so that the
// kernel leaves every further attempt unanswered.
void fillAcceptQueue(QTcpServer &server, QTcpSocket &filler, QTcpSocket &secondFiller)
{
    // Qt must not accept the filler by itself: that would take it out of the kernel's queue and
    // free its place.
    server.pauseAccepting();
    filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!filler.waitForConnected(5000))
        qFatal("the filler connection was not answered");
    secondFiller.connectToHost(QHostAddress::LocalHost, server.serverPort());
}

// Listens on 127.0.0.1 with a receive buffer this small, set before any
// connection arrives, so that a sender soon has more queued than the board
// takes while it reads nothing.
bool listenTakingLittle(QTcpServer &server, quint16 port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    // Linux doubles the value given to SO_RCVBUF for its own bookkeeping, and accepted sockets
    // inherit the size from the listener.
    const int bytes = 4096;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(descriptor, 16) != 0) {
        ::close(descriptor);
        return false;
    }
    // On success the server takes over the descriptor and closes it when it goes.
    return server.setSocketDescriptor(descriptor);
}

void resetOnClose(QTcpSocket &socket)
{
    // Linger switched on with a time of 0 makes closing discard unsent data and send a reset
    // instead of a normal end.
    const linger abortive = {1, 0};
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
        sizeof abortive);
}

tcp_info kernelView(const QTcpSocket &socket)
{
    // Zeroed first, since a kernel may fill in only part of the structure. A failed call yields
    // zeros too, and state 0 differs from tcpEstablished, so it counts as not established.
    tcp_info info = {};
    socklen_t size = sizeof info;
    if (::getsockopt(
            static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size)
        != 0)
        info = {};
    return info;
}

// What the kernel knows: a board that reads nothing never hears from Qt
// that its client has gone.
bool stillEstablished(const QTcpSocket &socket)
{
    return socket.socketDescriptor() >= 0 && kernelView(socket).tcpi_state == tcpEstablished;
}

// Any address is loopback alone inside the test's own loopback-only network.
bool listensOnlyOnLoopback(const QHostAddress &address)
{
    return address.isLoopback()
        || (address == QHostAddress(QHostAddress::Any) && inLoopbackOnlyNetwork());
}

} // namespace

FakeBoard::FakeBoard(Behaviour behaviour, quint16 port, const QHostAddress &address)
    : behaviour_(behaviour), address_(address), reading_(behaviour != Behaviour::NeverReads)
{
    if (behaviour == Behaviour::Refuses) {
        port_ = port != 0 ? port : closedPort();
    } else {
        std::promise<quint16> listening;
        std::future<quint16> listeningOn = listening.get_future();
        thread_ = std::thread([this, port, &listening] { serve(port, listening); });
        // Waits until serve() has stored the port: when 0 was asked for, the number exists only
        // after the listen.
        port_ = listeningOn.get();
    }
    // Both helpers build their table names and rules from the port, so they are made only once it
    // is settled.
    silence_ = std::make_unique<BoardSilence>(port_);
    loss_ = std::make_unique<LossyLink>(port_);
}

FakeBoard::~FakeBoard()
{
    // The loop looks at the flag once per pass, so the join waits for the pass in progress. It
    // comes before the members that serve() uses are destroyed.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

QByteArray FakeBoard::received() const
{
    const std::lock_guard lock(mutex_);
    return received_;
}

int FakeBoard::connectionCount() const
{
    return connectionCount_;
}

FakeBoard::Clock::time_point FakeBoard::arrivalOf(qsizetype index) const
{
    const std::lock_guard lock(mutex_);
    // at() throws for a byte that has not arrived yet, so wait first: index 0 needs
    // waitForBytes(1, ...).
    return arrivals_.at(static_cast<std::size_t>(index));
}

bool FakeBoard::waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so bytes that came earlier count at once. received_
    // is never cleared, which makes count a total over all connections.
    return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool FakeBoard::waitForEnd(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // endedAt_ is never cleared either: after one recorded end this returns true at once, even
    // while a later connection is open.
    return arrived_.wait_for(lock, timeout, [&] { return endedAt_.has_value(); });
}

FakeBoard::Clock::time_point FakeBoard::endedAt() const
{
    const std::lock_guard lock(mutex_);
    return endedAt_.value();
}

void FakeBoard::hangUp()
{
    hangingUp_ = true;
}

void FakeBoard::startReading()
{
    reading_ = true;
}

void FakeBoard::turnAwayNewcomers()
{
    turningAwayNewcomers_ = true;
}

int FakeBoard::turnedAway() const
{
    return turnedAway_;
}

void FakeBoard::resetConnection()
{
    resettingConnection_ = true;
}

int FakeBoard::resets() const
{
    return resets_;
}

int FakeBoard::dataSegmentsIn() const
{
    return dataSegmentsIn_;
}

int FakeBoard::emptySegmentsIn() const
{
    return emptySegmentsIn_;
}

void FakeBoard::countSegments(const QTcpSocket &connection)
{
    const tcp_info info = kernelView(connection);
    // The kernel's counters are totals for the connection, so they are stored, not added: 12
    // segments of which 5 carry data give 5 and 7.
    dataSegmentsIn_ = static_cast<int>(info.tcpi_data_segs_in);
    emptySegmentsIn_ = static_cast<int>(info.tcpi_segs_in - info.tcpi_data_segs_in);
}

bool FakeBoard::turnedAwayNewcomer(QTcpServer &server, const QTcpSocket *connection)
{
    // False leaves the pending connection to serve(), which makes it the current one. True means
    // that the newcomers are dealt with here and the current connection stays.
    if (!turningAwayNewcomers_ || connection == nullptr || !stillEstablished(*connection))
        return false;
    // One wait may have taken several from the kernel.
    while (server.hasPendingConnections()) {
        const std::unique_ptr<QTcpSocket> newcomer(server.nextPendingConnection());
        resetOnClose(*newcomer);
        newcomer->close();
        ++connectionCount_;
        ++turnedAway_;
    }
    return true;
}

void FakeBoard::serve(quint16 port, std::promise<quint16> &listening)
{
    QTcpServer server;
    QTcpSocket filler;
    QTcpSocket secondFiller;
    if (behaviour_ == Behaviour::NeverAnswers)
        server.setListenBacklogSize(0);
    const bool isListening = behaviour_ == Behaviour::NeverReads
        ? address_ == QHostAddress(QHostAddress::LocalHost) && listenTakingLittle(server, port)
        : listensOnlyOnLoopback(address_) && server.listen(address_, port);
    if (!isListening)
        qFatal("the board cannot listen on %s", qPrintable(address_.toString()));
    if (behaviour_ == Behaviour::NeverAnswers)
        fillAcceptQueue(server, filler, secondFiller);
    listening.set_value(server.serverPort());

    if (behaviour_ == Behaviour::NeverAnswers) {
        // Waiting for a connection would accept one and make room.
        while (!stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        return;
    }
    std::unique_ptr<QTcpSocket> connection;
    while (!stopping_) {
        const bool live = connection && connection->state() == QAbstractSocket::ConnectedState;
        if (live && hangingUp_.exchange(false)) {
            connection->disconnectFromHost();
            continue;
        }
        if (resettingConnection_.exchange(false)) {
            if (connection) {
                resetOnClose(*connection);
                connection->abort();
            }
            ++resets_;
            continue;
        }
        // A newer connection takes over at once: an older one may never
        // learn that its client has gone, as after a silence.
        if (server.waitForNewConnection(live ? 0 : pollMs)) {
            if (turnedAwayNewcomer(server, connection.get()))
                continue;
            if (connection && reading_)
                keep(connection->readAll());
            connection.reset(server.nextPendingConnection());
            dataSegmentsIn_ = 0;
            emptySegmentsIn_ = 0;
            ++connectionCount_;
            if (behaviour_ == Behaviour::Resets || behaviour_ == Behaviour::ResetsAfterOneCommand)
                resetOnClose(*connection);
            if (behaviour_ == Behaviour::ClosesAtOnce || behaviour_ == Behaviour::Resets)
                connection->close();
        } else if (!live) {
            // waitForNewConnection has waited.
        } else if (!reading_) {
            // Unread bytes stay in the kernel's buffers.
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        } else {
            readAndAnswer(*connection);
        }
    }
}

void FakeBoard::readAndAnswer(QTcpSocket &connection)
{
    // Queued before the wait, because this thread runs no event loop and waitForReadyRead also
    // writes pending data out.
    talkBack(connection);
    if (connection.waitForReadyRead(pollMs)) {
        const QByteArray bytes = connection.readAll();
        // Counted before keep(), so that a test woken by these bytes finds their segments already
        // included.
        countSegments(connection);
        keep(bytes);
        if (behaviour_ == Behaviour::AnswersEachCommand)
            connection.write(QByteArray(bytes.size() / LedCommand::size, '\x06'));
        // Tests the total kept, not this read alone, so a command split over two reads ends the
        // connection at the second.
        if (endsAfterOneCommand() && received().size() >= LedCommand::size)
            connection.close();
    } else if (connection.state() != QAbstractSocket::ConnectedState) {
        // The last bytes are stored before the end is announced, so waitForEnd() never returns
        // ahead of them. serve() no longer sees the connection as live, so its end is recorded
        // once.
        keep(connection.readAll());
        markEnded();
    } else {
        countSegments(connection);
    }
}

// A flooding board keeps its sending queue full while it reads.
void FakeBoard::talkBack(QTcpSocket &connection) const
{
    // Adds 256 KiB whenever less than that is unsent, so the queue stays below 512 KiB: 100 KiB
    // left becomes 356 KiB.
    constexpr qint64 queued = 256 * 1024;
    if (behaviour_ == Behaviour::Floods && connection.bytesToWrite() < queued)
        connection.write(QByteArray(queued, 'x'));
}

bool FakeBoard::endsAfterOneCommand() const
{
    return behaviour_ == Behaviour::HangsUpAfterOneCommand
        || behaviour_ == Behaviour::ResetsAfterOneCommand;
}

void FakeBoard::keep(const QByteArray &bytes)
{
    // One moment serves the whole chunk, but arrivals_ gets an entry per byte, so its indexes
    // match those of received_: five bytes read together take five equal entries.
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard lock(mutex_);
        received_ += bytes;
        arrivals_.insert(arrivals_.end(), static_cast<std::size_t>(bytes.size()), now);
    }
    arrived_.notify_all();
}

void FakeBoard::markEnded()
{
    {
        const std::lock_guard lock(mutex_);
        endedAt_ = Clock::now();
    }
    arrived_.notify_all();
}
