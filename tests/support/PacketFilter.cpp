/*
 * Turns rule fragments into nft scripts and feeds them to the nft program. The drop and refuse
 * helpers only build text, split by input and output chain, and operator+ joins such pairs.
 * Nothing reaches the kernel until replaceRules or deleteTables hands a script to run, which ends
 * the program outside the loopback-only network.
 */
#include "PacketFilter.h"

#include "LoopbackOnlyNetwork.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
const QString filterProgram = QStringLiteral("nft");
}

QString PacketFilter::unavailableReason()
{
    if (!inLoopbackOnlyNetwork())
        return whyNoLoopbackOnlyNetwork();
    if (QStandardPaths::findExecutable(filterProgram).isEmpty())
        return QStringLiteral("nft is not installed (Debian package nftables)");
    return {};
}

bool PacketFilter::run(const QString &script)
{
    if (!unavailableReason().isEmpty())
        qFatal("packet filters are set only inside the test's own loopback-only network");
    QProcess nft;
    nft.start(filterProgram, {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(script.toUtf8());
    // nft reads its script up to end of file, so without this it would wait until the timeout.
    nft.closeWriteChannel();
    if (!nft.waitForFinished(10000) || nft.exitCode() != 0) {
        qWarning("nft failed: %s", nft.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Declaring a table first makes its delete succeed when it did not exist.
bool PacketFilter::replaceRules(
    const QString &table, const QString &inputRules, const QString &outputRules)
{
    // One arg call with three strings fills the placeholders in a single pass, so a percent sign
    // inside a rule is not taken for a placeholder.
    return run(QStringLiteral("table inet %1\n"
                              "delete table inet %1\n"
                              "table inet %1 {\n"
                              "  chain input {\n"
                              "    type filter hook input priority 0;\n"
                              "    %2\n"
                              "  }\n"
                              "  chain output {\n"
                              "    type filter hook output priority 0;\n"
                              "    %3\n"
                              "  }\n"
                              "}\n")
                   .arg(table, inputRules, outputRules));
}

bool PacketFilter::replaceInputRules(const QString &table, const QString &rules)
{
    return replaceRules(table, rules, {});
}

PacketFilter::Rules PacketFilter::dropToBoard(Cable cable, quint16 port, const QString &condition)
{
    const Rules onTheWayOut = refuseToBoard(port, condition);
    // On loopback the same rule text moves to the input chain: the sender's kernel sees the packet
    // leave, and the loss looks like one on the wire.
    return cable == Cable::Loopback ? Rules{onTheWayOut.output, {}} : onTheWayOut;
}

PacketFilter::Rules PacketFilter::refuseToBoard(quint16 port, const QString &condition)
{
    return {{}, QStringLiteral("tcp dport %1 %2 drop\n").arg(port).arg(condition)};
}

PacketFilter::Rules PacketFilter::dropFromBoard(Cable, quint16 port, const QString &condition)
{
    return {QStringLiteral("tcp sport %1 %2 drop\n").arg(port).arg(condition), {}};
}

PacketFilter::Rules PacketFilter::operator+(const Rules &one, const Rules &other)
{
    // Plain joining keeps one rule a line because the helpers end theirs with a newline.
    return {one.input + other.input, one.output + other.output};
}

bool PacketFilter::deleteTables(const QStringList &tables)
{
    QString script;
    for (const QString &table : tables)
        script += QStringLiteral("table inet %1\ndelete table inet %1\n").arg(table);
    return run(script);
}
