#pragma once

// Where the latest attempt of the board link stands.
enum class LinkState {
    Idle, // no attempt was started
    Connecting, // the attempt has no answer yet
    Established, // the connection is up
    Down, // the attempt failed or its connection ended
};
