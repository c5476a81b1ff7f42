/*
 * Owns one IPv4 listening socket from construction to destruction; clients can connect as soon as
 * the constructor returns.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::LoopbackListener(const char *board)
    : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // The zeroed port asks the system for a free one; getsockname then overwrites the address with
    // the port it picked.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(descriptor_, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(descriptor_, 4) != 0
        || ::getsockname(descriptor_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        qFatal("%s cannot listen on 127.0.0.1", board);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    ::close(descriptor_);
}
