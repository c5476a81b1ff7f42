#pragma once

#include <stdexcept>

// Raised by a request of the link that cannot be carried out. Callers take
// it as "the request failed" and do not look at the cause.
class SocketFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
