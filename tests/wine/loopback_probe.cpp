// The smallest Winsock client: connects to 127.0.0.1 on the port given,
// sends one "LED ON" command (10 03), ends its side and waits for the
// peer's end. Proves that Windows programs built here reach a Linux peer
// under Wine. Exit 0 on success, 1 with a line on standard error otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "loopback_probe: %s failed: error %d\n", what, WSAGetLastError());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: loopback_probe PORT\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return fail("WSAStartup");
    const SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (link == INVALID_SOCKET)
        return fail("socket");
    sockaddr_in board = {};
    board.sin_family = AF_INET;
    board.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    board.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // only ever loopback
    if (connect(link, reinterpret_cast<sockaddr *>(&board), sizeof board) != 0)
        return fail("connect");
    const char command[] = {0x10, 0x03};
    if (send(link, command, sizeof command, 0) != sizeof command)
        return fail("send");
    if (shutdown(link, SD_SEND) != 0)
        return fail("shutdown");
    char drop[64];
    while (recv(link, drop, sizeof drop, 0) > 0) { }
    closesocket(link);
    WSACleanup();
    return 0;
}
