#pragma once

#include "SocketSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The lookups of the board's host name for one connection, which never
// hold up their caller: an address written as digits is read at once; a
// name goes to the system's resolver on a thread, which wakes the caller's
// poll through descriptor() when it is done.
//
// The system's resolver cannot be interrupted, so a lookup given up goes
// on to its end; still, at most one runs at a time. A start() while one
// runs for the same host takes its answer when it comes; one for another
// host waits for it to end, then has its own.
class NameLookup {
public:
    NameLookup() = default;
    // A lookup still running finishes on its own, and its answer is dropped.
    ~NameLookup();
    NameLookup(const NameLookup &) = delete;
    NameLookup &operator=(const NameLookup &) = delete;

    // Asks for the addresses of the host, in place of whatever was asked
    // before.
    void start(const std::string &host, std::uint16_t port);
    // Gives up what was asked; a lookup running for it goes on to its end.
    void drop();

    // Readable once the result is in; noDescriptor when it was in at once.
    SocketSystem::Descriptor descriptor() const;
    // The result of what was asked, once it is in; taken once.
    std::optional<SocketSystem::LookupResult> take();

private:
    struct Request {
        std::string host;
        std::uint16_t port;
        bool operator==(const Request &) const = default;
    };
    struct Shared;
    static void lookUp(std::shared_ptr<Shared> shared);

    std::optional<SocketSystem::LookupResult> immediate_;
    std::shared_ptr<Shared> shared_; // from the first name on
};
