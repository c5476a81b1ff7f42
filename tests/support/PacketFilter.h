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

// Puts the rules, one a line, into the input chain of the table, and the
// output rules into its output chain, in place of whatever the table
// held; one transaction. On loopback every packet passes the input chain;
// a board on the TAP (see LwipBoard.h) gets what this side sends through
// the output chain.
bool replaceRules(const QString &table, const QString &inputRules, const QString &outputRules);
bool replaceInputRules(const QString &table, const QString &rules);

// Where the board of a filter is, and so which chains see its packets.
enum class Cable {
    Loopback, // 127.0.0.1: both directions pass the input chain
    Tap, // the lwIP board's TAP: what it sends comes in, what it gets goes out
};

// Rules that drop what matches the condition (after "tcp"), on the board's
// port, in the direction(s) given, for replaceRules: the input rules and
// the output rules.
struct Rules {
    QString input;
    QString output;
};
Rules dropToBoard(Cable cable, quint16 port, const QString &condition = {});
Rules dropFromBoard(Cable cable, quint16 port, const QString &condition = {});
// Drops what this side sends to the board before it leaves the machine, on
// either cable: the sending kernel learns that the packet did not go.
Rules refuseToBoard(quint16 port, const QString &condition);
Rules operator+(const Rules &one, const Rules &other);

// Deletes the tables, each whether it exists or not; one transaction.
bool deleteTables(const QStringList &tables);

} // namespace PacketFilter
