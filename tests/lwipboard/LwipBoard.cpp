/*
 * Runs the board as a child process on a TAP device and turns its text reports into state that
 * tests can query. The first call of unavailableReason() makes the TAP, so it comes before any
 * spawn. A reader thread splits the child's output into lines, and takeReport() updates the fields
 * under mutex_ and wakes waitFor(). Shutdown keeps one order: close the child's input, wait for
 * its exit, then join the reader, which stops when the output ends.
 */
#include "LwipBoard.h"

#include "LoopbackOnlyNetwork.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;

namespace {

// An interface name has room for 15 characters and a closing zero.
const char *const tapName = "kvboard0";
const char *const hostSideAddress = "10.77.0.1";
const char *const netmask = "255.255.255.0";
constexpr int tapMtu = 576;

QString lastError(const QString &what)
{
    // Call this before any other system call, while errno is still that of the failed one.
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(strerror(errno)));
}

// A file that cannot be opened is skipped, so a kernel without IPv6 does not stop the set-up.
void writeSetting(const QString &path, const QByteArray &value)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(value);
}

bool setAddress(int probe, unsigned long request, const char *address)
{
    ifreq interface = {};
    std::strncpy(interface.ifr_name, tapName, IFNAMSIZ - 1);
    sockaddr_in ipv4 = {};
    ipv4.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &ipv4.sin_addr);
    std::memcpy(&interface.ifr_addr, &ipv4, sizeof ipv4);
    return ::ioctl(probe, request, &interface) == 0;
}

// The host side of the board's cable: a persistent TAP with 10.77.0.1/24,
// MTU 576, no IPv6 and no forwarding.
QString makeTap()
{
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0 && errno == ENOENT)
        return QStringLiteral("there is no /dev/net/tun here (a chroot may lack it: mkdir -p "
                              "/dev/net && mknod /dev/net/tun c 10 200)");
    if (tun < 0)
        return lastError(QStringLiteral("cannot open /dev/net/tun"));
    ifreq interface = {};
    std::strncpy(interface.ifr_name, tapName, IFNAMSIZ - 1);
    interface.ifr_flags = IFF_TAP | IFF_NO_PI;
    // Persistence lets the device outlive this descriptor, so that the board can attach to it by
    // name.
    const bool made
        = ::ioctl(tun, TUNSETIFF, &interface) == 0 && ::ioctl(tun, TUNSETPERSIST, 1) == 0;
    // The message is made before close() can change errno.
    const QString notMade
        = made ? QString() : lastError(QStringLiteral("cannot make a TAP device"));
    ::close(tun);
    if (!made)
        return notMade;

    writeSetting(
        QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(tapName)), "1");
    writeSetting(QStringLiteral("/proc/sys/net/ipv4/ip_forward"), "0");
    // The socket carries no traffic; it is only a handle for the interface requests.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq settings = {};
    std::strncpy(settings.ifr_name, tapName, IFNAMSIZ - 1);
    settings.ifr_mtu = tapMtu;
    // The order matters. Setting an address brings its class mask, /8 for 10.x, so the netmask
    // follows it. The flags share a union with the MTU, so they are read after the MTU is set. The
    // chain stops at the first failure, which leaves its errno for the message.
    bool configured = setAddress(probe, SIOCSIFADDR, hostSideAddress)
        && setAddress(probe, SIOCSIFNETMASK, netmask) && ::ioctl(probe, SIOCSIFMTU, &settings) == 0
        && ::ioctl(probe, SIOCGIFFLAGS, &settings) == 0;
    settings.ifr_flags |= IFF_UP;
    configured = configured && ::ioctl(probe, SIOCSIFFLAGS, &settings) == 0;
    const QString notConfigured
        = configured ? QString() : lastError(QStringLiteral("cannot set up the TAP device"));
    ::close(probe);
    return notConfigured;
}

QString tapUnavailableReason()
{
    if (!inLoopbackOnlyNetwork())
        return whyNoLoopbackOnlyNetwork();
    if (!QFileInfo::exists(QStringLiteral(LWIP_BOARD_PROGRAM)))
        return QStringLiteral("the board program is missing: " LWIP_BOARD_PROGRAM);
    // The TAP may only join a namespace that holds nothing but loopback, so
    // that no frame of the board's can go anywhere else.
    if (!networkHoldsOnlyLoopback())
        return QStringLiteral("the network namespace holds more than loopback");
    return makeTap();
}

QStringList behaviourArguments(LwipBoard::Behaviour behaviour, int commands)
{
    const QString count = QString::number(commands);
    switch (behaviour) {
    case LwipBoard::Behaviour::Reads:
        return {};
    case LwipBoard::Behaviour::NeverReads:
        return {QStringLiteral("--never-reads")};
    case LwipBoard::Behaviour::FreezesAfter:
        return {QStringLiteral("--freezes-after"), count};
    case LwipBoard::Behaviour::RebootsAfter:
        return {QStringLiteral("--reboots-after"), count};
    case LwipBoard::Behaviour::ClosesAfter:
        return {QStringLiteral("--closes-after"), count};
    }
    return {};
}

// Starts the program with a pipe on its standard input and one on its
// standard output; returns its process id, or -1.
pid_t spawnBoard(const QStringList &arguments, int &toBoard, int &fromBoard)
{
    int input[2];
    int output[2];
    // O_CLOEXEC keeps the parent's ends out of the child. If the child held the write end of its
    // own input, it would never see that input end. The copies made by dup2 lose the flag and stay
    // open.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // argv points into these arrays, so the list must stay unchanged until the spawn returns.
    QList<QByteArray> words{QByteArray(LWIP_BOARD_PROGRAM)};
    for (const QString &argument : arguments)
        words << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, LWIP_BOARD_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    // With output[1] still open here, the reader would never see the end of the board's output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // Both are handed over even if the spawn failed, and the caller has to close them.
    toBoard = input[1];
    fromBoard = output[0];
    return pid;
}

LwipBoard::Clock::time_point fromMonotonicNanoseconds(const QByteArray &text)
{
    // The board must count from the same epoch as Clock, or these times cannot be compared with
    // Clock::now().
    return LwipBoard::Clock::time_point(std::chrono::nanoseconds(text.toLongLong()));
}

} // namespace

QString LwipBoard::unavailableReason()
{
    // Kept for the whole process: a second check would find the TAP made by the first one beside
    // loopback.
    static const QString reason = tapUnavailableReason();
    return reason;
}

LwipBoard::LwipBoard(Behaviour behaviour, int commands)
{
    if (!unavailableReason().isEmpty())
        qFatal("the board on lwIP runs only on the TAP of the test's own namespace");
    int fromBoard = -1;
    const QStringList arguments = QStringList{QStringLiteral("--tap"), QLatin1String(tapName),
                                      QStringLiteral("--port"), QString::number(port())}
        + behaviourArguments(behaviour, commands);
    pid_ = spawnBoard(arguments, toBoard_, fromBoard);
    if (pid_ < 0) {
        ::close(fromBoard);
        return;
    }
    // The thread takes over fromBoard and closes it when the output ends.
    reader_ = std::thread([this, fromBoard] { readReports(fromBoard); });
    // The result is dropped; started() tells whether the board is listening.
    waitFor(10s, [this] { return listening_; });
}

// The board ends with its standard input.
LwipBoard::~LwipBoard()
{
    if (toBoard_ >= 0)
        ::close(toBoard_);
    if (pid_ > 0) {
        int status = 0;
        const auto giveUpAt = Clock::now() + 5s;
        // Zero means that the child still runs. After five seconds it is killed and then reaped
        // with a blocking wait, so that no zombie stays behind.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > giveUpAt) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    if (reader_.joinable())
        reader_.join();
}

bool LwipBoard::started() const
{
    const std::lock_guard lock(mutex_);
    return listening_;
}

QList<LwipBoard::Segment> LwipBoard::segments() const
{
    const std::lock_guard lock(mutex_);
    return segments_;
}

QByteArray LwipBoard::received() const
{
    const std::lock_guard lock(mutex_);
    QByteArray all;
    for (const Segment &segment : segments_)
        all += segment.bytes;
    return all;
}

int LwipBoard::turnedAway() const
{
    const std::lock_guard lock(mutex_);
    return turnedAway_;
}

int LwipBoard::emptySegments() const
{
    const std::lock_guard lock(mutex_);
    return emptySegments_;
}

bool LwipBoard::waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [&] {
        qsizetype all = 0;
        for (const Segment &segment : segments_)
            all += segment.bytes.size();
        return all >= count;
    });
}

bool LwipBoard::waitForFault(std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [this] { return faulted_; });
}

// The condition runs with mutex_ held, so it must read the fields directly: calling received()
// from it would lock the mutex a second time.
bool LwipBoard::waitFor(std::chrono::milliseconds timeout, const std::function<bool()> &holds) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, holds);
}

void LwipBoard::readReports(int fromBoard)
{
    QByteArray pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fromBoard, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(chunk, got);
        // A read may stop inside a line, so the rest stays in pending: "turned-" and then "away\n"
        // give one report.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            takeReport(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
    ::close(fromBoard);
}

void LwipBoard::takeReport(const QByteArray &line)
{
    // For example, "segment 2 1500000000 2 1003" gives connection 2, a time of 1.5 seconds and the
    // bytes 10 03; the fourth word is not read. An empty line still splits into one empty word, so
    // first() has something to return.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray &event = words.first();
    {
        const std::lock_guard lock(mutex_);
        if (event == "listening") {
            listening_ = true;
        } else if (event == "empty-segment") {
            ++emptySegments_;
        } else if (event == "turned-away") {
            ++turnedAway_;
        } else if (event == "segment" && words.size() == 5) {
            segments_.append({words[1].toInt(), fromMonotonicNanoseconds(words[2]),
                QByteArray::fromHex(words[4])});
        } else if (event == "frozen" || event == "rebooted" || event == "closing") {
            // Never cleared, so waitForFault() also holds when it is called late.
            faulted_ = true;
        }
    }
    changed_.notify_all();
}
