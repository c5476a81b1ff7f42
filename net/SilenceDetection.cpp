#include "SilenceDetection.h"

#include <QAbstractSocket>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Unacknowledged bytes, or an unanswered idle probe, end the connection
// once nothing has come back for this long. It also overrides the probe
// count below: the connection ends at the first probe that finds this
// much silence, so the probes must start well before it for a short
// outage to be survived.
constexpr int userTimeoutMs = 3500;
// Probe after one quiet second and every second after that: three probes
// go out before the time above is up, and any one answered keeps the link.
constexpr int probeIdleSeconds = 1;
constexpr int probeIntervalSeconds = 1;
constexpr int probeCount = 3;

void setTcpOption(int descriptor, int option, int value)
{
    ::setsockopt(descriptor, IPPROTO_TCP, option, &value, sizeof value);
}
#endif

} // namespace

void enableSilenceDetection(QAbstractSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, QVariant(1));
#ifdef Q_OS_LINUX
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    setTcpOption(descriptor, TCP_USER_TIMEOUT, userTimeoutMs);
    setTcpOption(descriptor, TCP_KEEPIDLE, probeIdleSeconds);
    setTcpOption(descriptor, TCP_KEEPINTVL, probeIntervalSeconds);
    setTcpOption(descriptor, TCP_KEEPCNT, probeCount);
#endif
}
