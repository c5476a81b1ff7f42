/*
 * A single thread accepts one connection, answers the commands in it and settles how it ended. The
 * test's thread sees the bytes and the outcome only under mutex_, and changed_ wakes it once the
 * outcome stands. The destructor sets stopping_, which the loops check between short waits, and
 * then joins the thread.
 */
#include "TalkingBoard.h"

#include "LedCommand.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Also bounds how long an idle loop takes to notice stopping_.
constexpr int pollMs = 20;

// Whether the descriptor became readable within pollMs.
bool readable(int descriptor)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, pollMs) == 1;
}

int tcpState(int connection)
{
    tcp_info info = {};
    socklen_t size = sizeof info;
    ::getsockopt(connection, IPPROTO_TCP, TCP_INFO, &info, &size);
    return info.tcpi_state;
}

} // namespace

TalkingBoard::TalkingBoard(int closeAfterCommands) : closeAfterCommands_(closeAfterCommands)
{
    // Started in the body, when the members that serve() uses have been initialised.
    thread_ = std::thread([this] { serve(); });
}

TalkingBoard::~TalkingBoard()
{
    stopping_ = true;
    thread_.join();
}

QByteArray TalkingBoard::received() const
{
    const std::lock_guard lock(mutex_);
    return received_;
}

TalkingBoard::ClientEnd TalkingBoard::waitForClientEnd(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a connection that was over before the wait began.
    changed_.wait_for(lock, timeout, [this] { return over_; });
    return clientEnd_;
}

void TalkingBoard::serve()
{
    while (!stopping_) {
        if (!readable(listener_.descriptor()))
            continue;
        const int connection = ::accept4(listener_.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        talkWith(connection);
        ::close(connection);
        return;
    }
}

void TalkingBoard::talkWith(int connection)
{
    int commands = 0;
    while (!stopping_) {
        if (!readable(connection))
            continue;
        char chunk[256];
        const ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            settle(count == 0 ? finishAfterClientEnd(connection) : ClientEnd::Reset);
            return;
        }
        int whole = 0;
        {
            const std::lock_guard lock(mutex_);
            received_.append(chunk, count);
            // TCP may split or join commands, so whole ones are counted over all bytes so far:
            // with two-byte commands, 5 bytes make 2, and the fifth byte waits for its partner.
            whole = static_cast<int>(received_.size() / LedCommand::size);
        }
        // The count carries over from earlier reads, so each command is answered once, also when
        // several arrive in one chunk.
        for (; commands < whole; ++commands)
            ::send(connection, "ok\n", 3, MSG_NOSIGNAL);
        if (closeAfterCommands_ > 0 && commands >= closeAfterCommands_) {
            // Here the board ends the connection itself, so waiters get NotYet at once rather than
            // after their timeout.
            settle(ClientEnd::NotYet);
            return;
        }
    }
}

// The client ended its side: the board ends its own, and the connection
// is over once the client has acknowledged that, or has reset it instead.
TalkingBoard::ClientEnd TalkingBoard::finishAfterClientEnd(int connection)
{
    ::shutdown(connection, SHUT_WR);
    // The state becomes TCP_CLOSE both on the last acknowledgement and on a reset; the socket
    // error then tells them apart.
    while (!stopping_ && tcpState(connection) != TCP_CLOSE)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(connection, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? ClientEnd::Clean : ClientEnd::Reset;
}

void TalkingBoard::settle(ClientEnd end)
{
    {
        const std::lock_guard lock(mutex_);
        clientEnd_ = end;
        over_ = true;
    }
    changed_.notify_all();
}
