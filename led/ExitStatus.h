#pragma once

// korvane-led's exit statuses: its contract with the scripts that run it.
namespace ExitStatus {
constexpr int acknowledged = 0; // the board acknowledged every command
constexpr int outputFailed = 1; // as 0, or --help or --version, but standard output failed
constexpr int usage = 2; // the command line or an input line was wrong
constexpr int unreachable = 3; // refused, or the address cannot be reached
constexpr int noAnswer = 4; // the attempt went unanswered for the time-out
constexpr int unresolved = 5; // the host name could not be resolved
constexpr int lost = 6; // the connection ended before every acknowledgement
} // namespace ExitStatus
