/*
 * Runs a Qt server on one thread while other threads ask what it has seen. The constructor returns
 * once the server listens; the destructor raises stopping_ and joins. The server thread stores
 * bytes, times and ends under mutex_, then notifies arrived_, on which the waiting methods sleep.
 */
#include "ThreadedPeer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {
// Each wait ends after this at the latest, so that serve() soon looks at stopping_ again.
constexpr int pollMs = 20;
}

ThreadedPeer::ThreadedPeer()
{
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    thread_ = std::thread([this, &listening] { serve(listening); });
    port_ = port.get();
}

ThreadedPeer::~ThreadedPeer()
{
    stopping_ = true;
    thread_.join();
}

QByteArray ThreadedPeer::received() const
{
    const std::lock_guard lock(mutex_);
    return received_;
}

ThreadedPeer::Clock::time_point ThreadedPeer::arrivalOf(qsizetype index) const
{
    const std::lock_guard lock(mutex_);
    // Throws for a byte that has not arrived, so wait for index + 1 bytes first.
    return arrivals_.at(static_cast<std::size_t>(index));
}

bool ThreadedPeer::waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool ThreadedPeer::waitForEnd(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return endedAt_.has_value(); });
}

ThreadedPeer::Clock::time_point ThreadedPeer::endedAt() const
{
    const std::lock_guard lock(mutex_);
    return endedAt_.value();
}

void ThreadedPeer::serve(std::promise<quint16> &listening)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        qFatal("the peer cannot listen on 127.0.0.1");
    listening.set_value(server.serverPort());

    std::unique_ptr<QTcpSocket> connection;
    while (!stopping_) {
        const bool live = connection && connection->state() == QAbstractSocket::ConnectedState;
        // A newer connection takes over at once: an older one may never
        // learn that its client has gone, as after a silence.
        if (server.waitForNewConnection(live ? 0 : pollMs)) {
            // Bytes still unread in the older connection would be lost with it.
            if (connection)
                keep(connection->readAll());
            connection.reset(server.nextPendingConnection());
        } else if (live && connection->waitForReadyRead(pollMs)) {
            keep(connection->readAll());
        } else if (live && connection->state() != QAbstractSocket::ConnectedState) {
            // The wait failed by a timeout or by an end, and the state tells which. The last bytes
            // are kept before the end is announced.
            keep(connection->readAll());
            markEnded();
        }
    }
}

void ThreadedPeer::keep(const QByteArray &bytes)
{
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard lock(mutex_);
        received_ += bytes;
        // One entry for each byte keeps arrivals_ indexed like received_: a read of 4 bytes adds
        // four equal times.
        arrivals_.insert(arrivals_.end(), static_cast<std::size_t>(bytes.size()), now);
    }
    arrived_.notify_all();
}

void ThreadedPeer::markEnded()
{
    {
        const std::lock_guard lock(mutex_);
        endedAt_ = Clock::now();
    }
    arrived_.notify_all();
}
