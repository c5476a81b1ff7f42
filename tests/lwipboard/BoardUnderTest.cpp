/*
 * Plays one board behaviour on the chosen stack through exactly one of two backends: the
 * constructor fills either lwip_ or linux_, and the queries test which pointer is set and forward
 * to it. The lwIP board plays its faults itself. For the fake board a second thread watches the
 * received bytes, plays the fault and then raises linuxFaulted_, which waitForFault() polls. The
 * destructor stops and joins that thread before the board it uses goes.
 */
#include "BoardUnderTest.h"

#include "BoardSilence.h"
#include "FakeBoard.h"
#include "LedCommand.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr auto pollStep = 20ms;

bool needsSilence(BoardUnderTest::Behaviour behaviour)
{
    // ClosesAfter is not among these, as playFaultOnLinux() hangs up without a silence.
    return behaviour == BoardUnderTest::Behaviour::FreezesAfter
        || behaviour == BoardUnderTest::Behaviour::RebootsAfter;
}

// Waits until the condition holds or the board goes.
template <typename Condition> bool pollUntil(const std::atomic<bool> &stopping, Condition holds)
{
    // The flag is tested first, so a wait that begins once the board is going returns false
    // without asking the condition.
    while (!stopping) {
        if (holds())
            return true;
        std::this_thread::sleep_for(pollStep);
    }
    return false;
}

} // namespace

QString BoardUnderTest::unavailableReason(Stack stack, Behaviour behaviour)
{
    if (stack == Stack::Lwip)
        return LwipBoard::unavailableReason();
    return needsSilence(behaviour) ? BoardSilence::unavailableReason() : QString();
}

BoardUnderTest::BoardUnderTest(Stack stack, Behaviour behaviour, int commands)
{
    if (stack == Stack::Lwip) {
        lwip_ = std::make_unique<LwipBoard>(behaviour, commands);
        return;
    }
    linux_ = std::make_unique<FakeBoard>(behaviour == Behaviour::NeverReads
            ? FakeBoard::Behaviour::NeverReads
            : FakeBoard::Behaviour::Records);
    linux_->turnAwayNewcomers();
    // The thread starts last because it uses linux_ from its first poll.
    if (behaviour != Behaviour::Reads && behaviour != Behaviour::NeverReads)
        faultPlayer_
            = std::thread([this, behaviour, commands] { playFaultOnLinux(behaviour, commands); });
}

BoardUnderTest::~BoardUnderTest()
{
    // Set before the join, or a player still waiting for commands that never come would block the
    // join for good.
    stopping_ = true;
    if (faultPlayer_.joinable())
        faultPlayer_.join();
}

// Once the commands have arrived (and Linux has acknowledged them), the
// fake board plays the fault.
void BoardUnderTest::playFaultOnLinux(Behaviour behaviour, int commands)
{
    // Two commands mean a wait for 4 bytes. With 0 the byte test holds at once, and the connection
    // count alone makes the fault wait for a client.
    const bool arrived = pollUntil(stopping_, [&] {
        return linux_->connectionCount() > 0
            && linux_->received().size() >= commands * LedCommand::size;
    });
    if (!arrived)
        return;
    switch (behaviour) {
    case Behaviour::FreezesAfter:
        linux_->fallSilent();
        break;
    case Behaviour::RebootsAfter: {
        linux_->fallSilent();
        // Read before the reset, so that the wait below sees the count rise. Speaking again any
        // earlier could let the reset out to the client.
        const int resetsBefore = linux_->resets();
        linux_->resetConnection();
        pollUntil(stopping_, [&] { return linux_->resets() > resetsBefore; });
        linux_->speakAgain();
        break;
    }
    case Behaviour::ClosesAfter:
        linux_->hangUp();
        break;
    default:
        return;
    }
    linuxFaulted_ = true;
}

bool BoardUnderTest::started() const
{
    return linux_ || lwip_->started();
}

QString BoardUnderTest::host() const
{
    return lwip_ ? LwipBoard::host() : QStringLiteral("127.0.0.1");
}

quint16 BoardUnderTest::port() const
{
    return lwip_ ? LwipBoard::port() : linux_->port();
}

PacketFilter::Cable BoardUnderTest::cable() const
{
    return lwip_ ? PacketFilter::Cable::Tap : PacketFilter::Cable::Loopback;
}

int BoardUnderTest::dataSegments() const
{
    if (!lwip_)
        return linux_->dataSegmentsIn();
    const QList<Segment> segments = lwip_->segments();
    if (segments.isEmpty())
        return 0;
    // Segments of connections 1, 1 and 2 in that order give 1, the count for connection 2 alone.
    const int last = segments.last().connection;
    return static_cast<int>(std::count_if(segments.begin(), segments.end(),
        [last](const Segment &segment) { return segment.connection == last; }));
}

QList<BoardUnderTest::Clock::time_point> BoardUnderTest::commandArrivals() const
{
    QList<Clock::time_point> arrivals;
    if (linux_) {
        const qsizetype bytes = linux_->received().size();
        // Steps over whole commands only: 5 bytes give the arrivals of bytes 1 and 3, counted from
        // 0, and the odd byte is left out.
        for (qsizetype end = LedCommand::size; end <= bytes; end += LedCommand::size)
            arrivals.append(linux_->arrivalOf(end - 1));
        return arrivals;
    }
    qsizetype bytes = 0;
    for (const Segment &segment : lwip_->segments()) {
        const qsizetype before = bytes;
        bytes += segment.bytes.size();
        // One entry for each command this segment completes: going from 3 to 6 bytes completes the
        // second and third, both stamped with this segment's time.
        for (qsizetype n = before / LedCommand::size; n < bytes / LedCommand::size; ++n)
            arrivals.append(segment.at);
    }
    return arrivals;
}

QByteArray BoardUnderTest::received() const
{
    return lwip_ ? lwip_->received() : linux_->received();
}

int BoardUnderTest::turnedAway() const
{
    return lwip_ ? lwip_->turnedAway() : linux_->turnedAway();
}

int BoardUnderTest::emptySegments() const
{
    return lwip_ ? lwip_->emptySegments() : linux_->emptySegmentsIn();
}

bool BoardUnderTest::waitForBytes(qsizetype count, std::chrono::milliseconds timeout) const
{
    return lwip_ ? lwip_->waitForBytes(count, timeout) : linux_->waitForBytes(count, timeout);
}

bool BoardUnderTest::waitForFault(std::chrono::milliseconds timeout) const
{
    if (lwip_)
        return lwip_->waitForFault(timeout);
    const auto giveUpAt = Clock::now() + timeout;
    while (!linuxFaulted_ && Clock::now() < giveUpAt)
        std::this_thread::sleep_for(pollStep);
    // Read afresh, so a fault during the last sleep still counts.
    return linuxFaulted_;
}
