/*
 * Settles the lookup inside the constructor, in immediate_, or hands it to a detached thread that
 * fills shared_. The other methods tell the two cases apart by which member is set.
 */
#include "NameLookup.h"

#include <mutex>
#include <system_error>
#include <thread>

// What the caller and the resolver's thread share; whichever lets go last
// closes the wake-up channel.
struct NameLookup::Shared {
    SocketSystem::WakeupChannel channel;
    std::mutex mutex;
    std::optional<SocketSystem::LookupResult> result;

    ~Shared() { SocketSystem::closeWakeupChannel(channel); }
};

NameLookup::NameLookup(const std::string &host, std::uint16_t port)
{
    immediate_ = SocketSystem::resolveNumeric(host, port);
    if (immediate_)
        return;
    const std::optional<SocketSystem::WakeupChannel> channel = SocketSystem::openWakeupChannel();
    if (!channel) {
        immediate_ = SocketSystem::LookupResult{{}, "no wake-up channel for the lookup"};
        return;
    }
    shared_ = std::make_shared<Shared>();
    shared_->channel = *channel;
    try {
        // The thread owns copies of host and port and a share of the state, so it can outlive this
        // object.
        std::thread([shared = shared_, host, port] {
            SocketSystem::LookupResult found = SocketSystem::resolve(host, port);
            // The result is stored before the wake-up, so a poll that descriptor() wakes finds it
            // there.
            const std::lock_guard lock(shared->mutex);
            shared->result = std::move(found);
            SocketSystem::wake(shared->channel);
        }).detach();
    } catch (const std::system_error &error) {
        // Dropping the state closes its channel and makes descriptor() return noDescriptor.
        shared_.reset();
        immediate_ = SocketSystem::LookupResult{
            {}, std::string("no thread for the lookup: ") + error.what()};
    }
}

NameLookup::~NameLookup() = default;

SocketSystem::Descriptor NameLookup::descriptor() const
{
    return shared_ ? shared_->channel.readEnd : SocketSystem::noDescriptor;
}

std::optional<SocketSystem::LookupResult> NameLookup::result()
{
    if (immediate_)
        return immediate_;
    const std::lock_guard lock(shared_->mutex);
    return shared_->result;
}
