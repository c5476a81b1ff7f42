#pragma once

#include <QString>

// The packet filter (nftables) of the process's own loopback-only network
// (see LoopbackOnlyNetwork.h): the tests make boards fall silent or lose
// packets with it, and never touch the host's own tables.
namespace PacketFilter {

// Why no filter can be set here, or an empty string.
QString unavailableReason();

// Runs an nft script; false, with a warning, when nft refuses it. Stops
// the program when called outside the test's own network.
bool run(const QString &script);

} // namespace PacketFilter
