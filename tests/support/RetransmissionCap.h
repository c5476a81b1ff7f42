#pragma once

#include <QString>

#include <chrono>

// The two kernels that the silence and loss rows run on: this machine's,
// which takes the connection's cap on the retransmission time-out
// (TCP_RTO_MAX_MS), and Debian 12's (6.1), which most users run and which
// refuses it. The test command runs those rows once as the machine is and
// once with no_rto_cap.cpp preloaded (tests/CMakeLists.txt), which
// refuses the option as that kernel does, in the test and its children.
namespace RetransmissionCap {

// Whether the kernel takes the cap in this process.
bool taken();
// "with the cap" or "without the cap", for the log.
QString modeText();

// What the link promises for a board that falls silent after a command,
// with room for a busy machine: the failure within 5 s where the kernel
// takes the cap, within 10 s where it does not.
std::chrono::milliseconds pressIntoSilenceLimit();

} // namespace RetransmissionCap
