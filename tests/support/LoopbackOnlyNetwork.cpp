/*
 * Puts the process into a network namespace that holds only loopback, or accepts the one it was
 * started in, and remembers the outcome. enterLoopbackOnlyNetwork() sets entered and
 * notEnteredBecause together, so the reason is empty exactly when entered is true; later queries
 * just return them. networkHoldsOnlyLoopback() instead asks the kernel afresh at each call.
 */
#include "LoopbackOnlyNetwork.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool entered = false;
QString notEnteredBecause = QStringLiteral("enterLoopbackOnlyNetwork was not called");

QString lastError(const char *what)
{
    return QStringLiteral("%1: %2").arg(
        QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

bool bringLoopbackUp()
{
    // A new namespace starts with loopback down. The socket is only a handle for the interface
    // requests; nothing is sent through it.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return false;
    ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // SIOCSIFFLAGS replaces the whole set of flags, so IFF_UP is added to those just read.
        request.ifr_flags |= IFF_UP;
        up = ::ioctl(probe, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(probe);
    return up;
}

} // namespace

QString enterLoopbackOnlyNetwork()
{
    // tests/wine/with_wine.sh starts a test in a loopback-only namespace of
    // its own, with Wine's server, which makes Wine's sockets, already in
    // it: the test stays there.
    if (qEnvironmentVariable("KORVANE_OWN_LOOPBACK_NETWORK") == QLatin1String("1")
        && networkHoldsOnlyLoopback()) {
        notEnteredBecause.clear();
        entered = true;
        return notEnteredBecause;
    }
    // Moves only the calling thread; threads started from it later inherit the new namespace.
    if (::unshare(CLONE_NEWNET) != 0)
        notEnteredBecause = ::geteuid() != 0
            ? QStringLiteral("needs root to make a network namespace")
            : lastError("the kernel refuses a network namespace here");
    else if (!bringLoopbackUp())
        notEnteredBecause = lastError("cannot bring loopback up in the new namespace");
    else
        notEnteredBecause.clear();
    entered = notEnteredBecause.isEmpty();
    return notEnteredBecause;
}

bool networkHoldsOnlyLoopback()
{
    struct if_nameindex *const interfaces = ::if_nameindex();
    if (!interfaces)
        return false;
    bool onlyLoopback = true;
    // The array ends with an entry whose index is 0.
    for (const struct if_nameindex *entry = interfaces; entry->if_index != 0; ++entry)
        onlyLoopback = onlyLoopback && std::strcmp(entry->if_name, "lo") == 0;
    ::if_freenameindex(interfaces);
    return onlyLoopback;
}

bool inLoopbackOnlyNetwork()
{
    return entered;
}

QString whyNoLoopbackOnlyNetwork()
{
    return notEnteredBecause;
}
