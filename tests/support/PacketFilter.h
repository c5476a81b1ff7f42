#pragma once

#include <QString>
#include <QStringList>

// The packet filter (nftables) of the process's own loopback-only network
// (see LoopbackOnlyNetwork.h): the tests make boards fall silent or lose
// packets with it, and never touch the host's own tables.
namespace PacketFilter {

// Why no filter can be set here, or an empty string.
QString unavailableReason();

// Runs an nft script; false, with a warning, when nft refuses it. Stops
// the program when called outside the test's own network.
bool run(const QString &script);

// Puts the rules, one a line, into the input chain of the table, in place
// of whatever the table held; one transaction.
bool replaceInputRules(const QString &table, const QString &rules);

// Deletes the tables, each whether it exists or not; one transaction.
bool deleteTables(const QStringList &tables);

} // namespace PacketFilter
