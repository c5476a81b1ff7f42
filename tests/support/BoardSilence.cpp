/*
 * Silences one TCP port by installing a filter table named after that port, and ends the silence
 * by deleting the table; silent_ carries the last outcome to the destructor, which ends a silence
 * still in force.
 */
#include "BoardSilence.h"

#include "PacketFilter.h"

BoardSilence::BoardSilence(quint16 port)
    : port_(port), table_(QStringLiteral("korvane_silence_%1").arg(port))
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
    silent_ = PacketFilter::replaceInputRules(
        table_, QStringLiteral("tcp dport %1 drop\ntcp sport %1 drop").arg(port_));
    return silent_;
}

bool BoardSilence::end()
{
    silent_ = !PacketFilter::deleteTables({table_});
    return !silent_;
}
