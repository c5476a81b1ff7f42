#pragma once

// A name server on 127.0.0.1 that takes every query and never answers;
// only inside the test's own loopback-only network, where port 53 is free.
class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    bool listening() const { return listening_; }

private:
    int descriptor_ = -1;
    bool listening_ = false;
};
