/*
 * Asks the running kernel by trying the option on a throwaway TCP socket, and derives the log text
 * and the time limit from that one answer.
 */
#include "RetransmissionCap.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
constexpr int tcpRtoMaxMs = 44;
// Room for a busy machine on top of each promise.
constexpr auto busyMachineRoom = 3s;
} // namespace

bool RetransmissionCap::taken()
{
    // A local static is initialised once, even when threads race for it, so the answer holds for
    // the life of the process.
    static const bool takes = [] {
        const int probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const int capMs = 1000;
        const bool took = ::setsockopt(probe, IPPROTO_TCP, tcpRtoMaxMs, &capMs, sizeof capMs) == 0;
        ::close(probe);
        return took;
    }();
    return takes;
}

QString RetransmissionCap::modeText()
{
    return taken() ? QStringLiteral("with the cap") : QStringLiteral("without the cap");
}

std::chrono::milliseconds RetransmissionCap::pressIntoSilenceLimit()
{
    // With the cap 5 s + 3 s = 8 s, without it 10 s + 3 s = 13 s.
    return (taken() ? 5s : 10s) + busyMachineRoom;
}
