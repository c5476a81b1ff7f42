#pragma once

#include <chrono>

// How long an attempt to reach the board may go unanswered before it
// counts as failed: a board on the user's own network answers within
// milliseconds, and a lost first handshake packet is retried after 1 s.
inline constexpr std::chrono::milliseconds answerTimeLimit{3000};
