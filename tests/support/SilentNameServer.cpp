/*
 * Binds a UDP socket to the loopback name server port and never reads it, so queries arrive and go
 * unanswered until the destructor closes it.
 */
#include "SilentNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentNameServer::SilentNameServer()
{
    descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind shows only through listening().
    listening_ = ::bind(descriptor_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

SilentNameServer::~SilentNameServer()
{
    ::close(descriptor_);
}
