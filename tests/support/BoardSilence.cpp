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
    silent_ = PacketFilter::run(QStringLiteral("table inet %1 {\n"
                                               "  chain input {\n"
                                               "    type filter hook input priority 0;\n"
                                               "    tcp dport %2 drop\n"
                                               "    tcp sport %2 drop\n"
                                               "  }\n"
                                               "}\n")
                                    .arg(table_)
                                    .arg(port_));
    return silent_;
}

bool BoardSilence::end()
{
    silent_ = !PacketFilter::run(QStringLiteral("delete table inet %1\n").arg(table_));
    return !silent_;
}
