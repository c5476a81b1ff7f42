/*
 * Loads drop rules into a packet-filter table named after the board's port; silent_ records
 * whether that table still has to be deleted.
 */
#include "BoardSilence.h"

#include "PacketFilter.h"

BoardSilence::BoardSilence(quint16 port, PacketFilter::Cable cable)
    : port_(port), cable_(cable), table_(QStringLiteral("korvane_silence_%1").arg(port))
{
}

BoardSilence::~BoardSilence()
{
    if (silent_)
        end();
}

QString BoardSilence::unavailableReason()
{
    return PacketFilter::unavailableReason();
}

bool BoardSilence::begin()
{
    using namespace PacketFilter;
    const Rules both = dropToBoard(cable_, port_) + dropFromBoard(cable_, port_);
    silent_ = replaceRules(table_, both.input, both.output);
    return silent_;
}

bool BoardSilence::end()
{
    // A failed deletion keeps silent_ true, so the destructor tries once more.
    silent_ = !PacketFilter::deleteTables({table_});
    return !silent_;
}
