#include "LossyLink.h"

#include "PacketFilter.h"

LossyLink::LossyLink(quint16 port, PacketFilter::Cable cable)
    : port_(port), cable_(cable), randomTable_(QStringLiteral("korvane_loss_%1").arg(port)),
      synAckTable_(QStringLiteral("korvane_synack_loss_%1").arg(port)),
      finTable_(QStringLiteral("korvane_fin_loss_%1").arg(port)),
      refusedTable_(QStringLiteral("korvane_refused_%1").arg(port))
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

int LossyLink::poorLinkPercent()
{
    bool isNumber = false;
    const int percent = qEnvironmentVariableIntValue("KORVANE_LOSS_PERCENT", &isNumber);
    return isNumber && percent > 0 && percent < 100 ? percent : 10;
}

bool LossyLink::loseRandomly(int percent)
{
    if (percent < 1 || percent > 100)
        qFatal("a loss of %d %% is not a share of the packets", percent);
    // A draw of its own for each packet in each direction.
    using namespace PacketFilter;
    const QString draw = QStringLiteral("numgen random mod 100 < %1").arg(percent);
    return replaceTable(
        randomTable_, dropToBoard(cable_, port_, draw) + dropFromBoard(cable_, port_, draw));
}

bool LossyLink::loseSynAcks(int count)
{
    // The counter of "numgen inc" starts at 0 with the rule and advances only
    // for the packets that match the rule's earlier parts: SYN-ACKs from the
    // board's port.
    return replaceTable(synAckTable_,
        PacketFilter::dropFromBoard(cable_, port_,
            QStringLiteral("tcp flags & (syn | ack) == (syn | ack)"
                           " numgen inc mod 1000000000 < %1")
                .arg(count)));
}

bool LossyLink::refuseDataToTheBoard(int count)
{
    // Every try of a command, the first and each one after, carries it with
    // PSH; this side's ACKs and idle probes carry neither.
    return replaceTable(refusedTable_,
        PacketFilter::refuseToBoard(port_,
            QStringLiteral("tcp flags & psh == psh numgen inc mod 1000000000 < %1").arg(count)));
}

bool LossyLink::loseFinsToTheBoard()
{
    return replaceTable(finTable_,
        PacketFilter::dropToBoard(cable_, port_, QStringLiteral("tcp flags & fin == fin")));
}

bool LossyLink::end()
{
    active_ = !PacketFilter::deleteTables({randomTable_, synAckTable_, finTable_, refusedTable_});
    return !active_;
}

bool LossyLink::replaceTable(const QString &table, const PacketFilter::Rules &rules)
{
    const bool replaced = PacketFilter::replaceRules(table, rules.input, rules.output);
    active_ = active_ || replaced;
    return replaced;
}
