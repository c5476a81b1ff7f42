#pragma once

#include "SocketSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One lookup of the board's host name that never holds up its caller: an
// address written as digits is read at once; a name goes to the system's
// resolver on a thread of its own, which wakes the caller's poll through
// descriptor() when it is done. A lookup given up (the object destroyed)
// leaves that thread behind to finish on its own: the system's resolver
// cannot be interrupted.
class NameLookup {
public:
    NameLookup(const std::string &host, std::uint16_t port);
    ~NameLookup();
    NameLookup(const NameLookup &) = delete;
    NameLookup &operator=(const NameLookup &) = delete;

    // Readable once the result is in; noDescriptor when it was in at once.
    SocketSystem::Descriptor descriptor() const;
    // The result, once it is in.
    std::optional<SocketSystem::LookupResult> result();

private:
    struct Shared;
    std::optional<SocketSystem::LookupResult> immediate_;
    std::shared_ptr<Shared> shared_;
};
