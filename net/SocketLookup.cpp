// The name lookup of the socket layer, the same on every system.
#include "SocketLookup.h"
#include "SocketSystem.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace SocketSystem {

namespace {

std::string numericText(const sockaddr *address, std::size_t size)
{
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST keeps this from asking a name server for the host's name. A failure costs
    // only the text: the raw address stays usable.
    if (::getnameinfo(
            address, static_cast<socklen_t>(size), host, sizeof host, nullptr, 0, NI_NUMERICHOST)
        != 0)
        return "?";
    return host;
}

LookupResult lookUp(const std::string &host, std::uint16_t port, int flags)
{
    Lookup::startSockets();
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo() may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as digits, so no service name needs looking up.
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    LookupResult result;
    if (status != 0) {
        result.error = Lookup::failureText(status);
        return result;
    }
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        Address address;
        const auto *bytes = reinterpret_cast<const std::byte *>(entry->ai_addr);
        // Copied, because freeaddrinfo() below releases the list that ai_addr points into.
        address.raw.assign(bytes, bytes + entry->ai_addrlen);
        address.family = entry->ai_family;
        address.text = numericText(entry->ai_addr, entry->ai_addrlen);
        result.addresses.push_back(std::move(address));
    }
    ::freeaddrinfo(found);
    return result;
}

} // namespace

std::optional<LookupResult> resolveNumeric(const std::string &host, std::uint16_t port)
{
    LookupResult result = lookUp(host, port, AI_NUMERICHOST);
    if (result.addresses.empty())
        return std::nullopt;
    return result;
}

LookupResult resolve(const std::string &host, std::uint16_t port)
{
    // With no AI_NUMERICHOST, names are looked up too, which may block.
    return lookUp(host, port, 0);
}

} // namespace SocketSystem
