#pragma once

#include "PacketFilter.h"

#include <QString>

#include <chrono>

// Makes the link to a board on 127.0.0.1 (or on the lwIP board's TAP) lose packets, as a poor cable
// or a busy radio link does: a share of the packets to and from its port, drawn at random, or the
// board's next few SYN-ACKs, so that the connection's handshake needs a retransmission. Packets are
// dropped by a packet filter inside the process's own loopback-only network only (see
// PacketFilter.h). The loss ends at the latest when the object goes.
class LossyLink {
public:
    explicit LossyLink(quint16 port, PacketFilter::Cable cable = PacketFilter::Cable::Loopback);
    ~LossyLink();
    LossyLink(const LossyLink &) = delete;
    LossyLink &operator=(const LossyLink &) = delete;

    // Why no loss can be made here, or an empty string.
    static QString unavailableReason();

    // The share of packets that the rows of a poor link lose, both ways: a
    // link that still works, which must never be taken for a board that is
    // gone. 10 %, or as asked with KORVANE_LOSS_PERCENT (README: the test
    // command).
    static int poorLinkPercent();
    // How long the rows with a lossy link run: briefly by default, for as
    // long as asked with KORVANE_LOSSY_SECONDS (docs/testing.md).
    static std::chrono::seconds runLength();

    // Drops each packet in either direction with this chance, from 1 to 100
    // percent, until end(); replaces an earlier share.
    bool loseRandomly(int percent);
    // Drops the next count SYN-ACKs that the board sends, and only those.
    bool loseSynAcks(int count);
    // Enough for loseSynAcks() that the connection is made by a SYN that the
    // kernel sent again, which starts it with a retransmission time-out near
    // 3 s: the answers to the first attempt, to its three fresh ones
    // (AddressRace) and to the two resends due meanwhile, at 1 s and 1.4 s.
    static constexpr int synAcksUntilAResentSynWins = 6;
    // Refuses the next count segments with data that this side sends to
    // the board before they leave the machine, as a local firewall or a
    // full queue does: the kernel holds them as not sent, and tries again.
    bool refuseDataToTheBoard(int count);
    // Drops every FIN that this side sends to the board, until end().
    bool loseFinsToTheBoard();
    // Ends every loss set here.
    bool end();

private:
    bool replaceTable(const QString &table, const PacketFilter::Rules &rules);

    quint16 port_;
    PacketFilter::Cable cable_;
    QString randomTable_;
    QString synAckTable_;
    QString finTable_;
    QString refusedTable_;
    bool active_ = false;
};
