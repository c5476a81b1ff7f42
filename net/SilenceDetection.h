#pragma once

class QAbstractSocket;

// Makes the kernel end an established connection whose peer falls silent
// (power lost, cable pulled) within seconds instead of the quarter of an
// hour its retransmissions would take: bytes the peer has not acknowledged
// after 3.5 s end it (about 4 s after the send), and so do idle probes,
// which carry no payload, left unanswered for as long (about 4 s after the
// peer's last answer). A silence of up to 2 s is survived. Where the
// system offers no such settings, only plain keepalive is turned on.
void enableSilenceDetection(QAbstractSocket &socket);
