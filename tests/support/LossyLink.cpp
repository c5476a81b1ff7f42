#include "LossyLink.h"

#include "PacketFilter.h"

LossyLink::LossyLink(quint16 port)
    : port_(port), randomTable_(QStringLiteral("korvane_loss_%1").arg(port)),
      synAckTable_(QStringLiteral("korvane_synack_loss_%1").arg(port))
{
}

LossyLink::~LossyLink()
{
    if (active_)
        end();
}

QString LossyLink::unavailableReason()
{
    return PacketFilter::unavailableReason();
}

std::chrono::seconds LossyLink::runLength()
{
    bool isNumber = false;
    const int seconds = qEnvironmentVariableIntValue("KORVANE_LOSSY_SECONDS", &isNumber);
    return std::chrono::seconds(isNumber && seconds > 0 ? seconds : 6);
}

bool LossyLink::loseRandomly(int percent)
{
    if (percent < 1 || percent > 100)
        qFatal("a loss of %d %% is not a share of the packets", percent);
    // A draw of its own for each packet in each direction.
    return replaceTable(randomTable_,
        QStringLiteral("tcp dport %1 numgen random mod 100 < %2 drop\n"
                       "tcp sport %1 numgen random mod 100 < %2 drop")
            .arg(port_)
            .arg(percent));
}

bool LossyLink::loseSynAcks(int count)
{
    // The counter of "numgen inc" starts at 0 with the rule and advances only
    // for the packets that match the rule's earlier parts: SYN-ACKs from the
    // board's port.
    return replaceTable(synAckTable_,
        QStringLiteral("tcp sport %1 tcp flags & (syn | ack) == (syn | ack)"
                       " numgen inc mod 1000000000 < %2 drop")
            .arg(port_)
            .arg(count));
}

bool LossyLink::end()
{
    active_ = !PacketFilter::deleteTables({randomTable_, synAckTable_});
    return !active_;
}

bool LossyLink::replaceTable(const QString &table, const QString &rules)
{
    const bool replaced = PacketFilter::replaceInputRules(table, rules);
    active_ = active_ || replaced;
    return replaced;
}
