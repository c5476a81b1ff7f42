#pragma once

#include <stdexcept>

// Where the latest attempt of the board link stands.
enum class LinkState {
    Idle, // no attempt was started
    Connecting, // the attempt has no answer yet
    Established, // the connection is up
    Down, // the attempt failed or its connection ended
};

// Raised by a request of the link that cannot be carried out. Callers take
// it as "the request failed" and do not look at the cause.
class SocketFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
