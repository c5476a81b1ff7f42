#pragma once

#include <string>

// What each system's socket layer lends the name lookup that they share
// (SocketLookup.cpp): the resolver's calls are the same in POSIX and in
// Winsock, the start-up and the words for a failure are not.
namespace SocketSystem::Lookup {

// Readies the system's sockets before the first lookup.
void startSockets();
// The words for a status that getaddrinfo() returned.
std::string failureText(int status);

} // namespace SocketSystem::Lookup
