#include "NameLookup.h"

#include <mutex>
#include <system_error>
#include <thread>

// What the caller and the resolver's thread share; whichever lets go last
// closes the wake-up channel.
struct NameLookup::Shared {
    SocketSystem::WakeupChannel channel;
    std::mutex mutex;
    std::optional<Request> wanted; // what the caller waits for
    std::optional<Request> running; // what the thread looks up, while there is one
    std::optional<SocketSystem::LookupResult> result; // of wanted

    ~Shared() { SocketSystem::closeWakeupChannel(channel); }
};

NameLookup::~NameLookup()
{
    drop();
}

void NameLookup::start(const std::string &host, std::uint16_t port)
{
    drop();
    immediate_ = SocketSystem::resolveNumeric(host, port);
    if (immediate_)
        return;
    if (!shared_) {
        const std::optional<SocketSystem::WakeupChannel> channel
            = SocketSystem::openWakeupChannel();
        if (!channel) {
            immediate_ = SocketSystem::LookupResult{{}, "no wake-up channel for the lookup"};
            return;
        }
        shared_ = std::make_shared<Shared>();
        shared_->channel = *channel;
    }
    const std::lock_guard lock(shared_->mutex);
    // A wake-up for an answer given up would wake the poll for nothing.
    SocketSystem::takeWakeups(shared_->channel);
    shared_->wanted = Request{host, port};
    if (shared_->running)
        return; // the same host's answer is taken, another's is looked up next
    shared_->running = shared_->wanted;
    try {
        std::thread(&NameLookup::lookUp, shared_).detach();
    } catch (const std::system_error &error) {
        shared_->running.reset();
        shared_->wanted.reset();
        immediate_ = SocketSystem::LookupResult{
            {}, std::string("no thread for the lookup: ") + error.what()};
    }
}

// On the resolver's thread: looks up what is running, and then what is
// wanted, if that is another host, until nothing more is wanted.
void NameLookup::lookUp(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    while (shared->running) {
        const Request request = *shared->running;
        lock.unlock();
        SocketSystem::LookupResult found = SocketSystem::resolve(request.host, request.port);
        lock.lock();
        if (shared->wanted == request) {
            shared->result = std::move(found);
            SocketSystem::wake(shared->channel);
            shared->running.reset();
        } else {
            shared->running = shared->wanted;
        }
    }
}

void NameLookup::drop()
{
    immediate_.reset();
    if (!shared_)
        return;
    const std::lock_guard lock(shared_->mutex);
    shared_->wanted.reset();
    shared_->result.reset();
}

SocketSystem::Descriptor NameLookup::descriptor() const
{
    return immediate_ || !shared_ ? SocketSystem::noDescriptor : shared_->channel.readEnd;
}

std::optional<SocketSystem::LookupResult> NameLookup::take()
{
    if (immediate_) {
        std::optional<SocketSystem::LookupResult> taken = std::move(immediate_);
        immediate_.reset();
        return taken;
    }
    if (!shared_)
        return std::nullopt;
    const std::lock_guard lock(shared_->mutex);
    std::optional<SocketSystem::LookupResult> taken = std::move(shared_->result);
    shared_->result.reset();
    if (taken)
        shared_->wanted.reset();
    return taken;
}
