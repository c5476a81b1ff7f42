#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

LoopbackListener listenOnLoopback(const char *board)
{
    LoopbackListener listener;
    listener.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind() picks a free one, and getsockname() writes it back here for
    // listener.port.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener.descriptor, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(listener.descriptor, 4) != 0
        || ::getsockname(listener.descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        qFatal("%s cannot listen on 127.0.0.1", board);
    listener.port = ntohs(address.sin_port);
    return listener;
}
