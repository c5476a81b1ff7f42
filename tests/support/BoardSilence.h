#pragma once

#include "PacketFilter.h"

#include <QString>

// Makes a board on 127.0.0.1 (or on the lwIP board's TAP) fall silent, as one that lost its power
// or its cable: every packet to and from its port is dropped by a packet filter, so nothing answers
// and nothing resets. Only inside the process's own loopback-only network (see
// LoopbackOnlyNetwork.h), so that the host's own filter tables are never touched. The silence ends
// at the latest when the object goes.
class BoardSilence {
public:
    explicit BoardSilence(quint16 port, PacketFilter::Cable cable = PacketFilter::Cable::Loopback);
    ~BoardSilence();
    BoardSilence(const BoardSilence &) = delete;
    BoardSilence &operator=(const BoardSilence &) = delete;

    // Why silence cannot be made here, or an empty string.
    static QString unavailableReason();

    bool begin();
    bool end();

private:
    quint16 port_;
    PacketFilter::Cable cable_;
    QString table_;
    bool silent_ = false;
};
