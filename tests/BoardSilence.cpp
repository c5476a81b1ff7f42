/*
 * Makes a port fall silent by having nft drop its TCP packets, so peers get no answer instead of a
 * closed connection. begin adds a table named after the port, end deletes that table whole, and
 * silent_ tells the destructor whether it is still there.
 */
#include "BoardSilence.h"

#include "LoopbackOnlyNetwork.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
const QString filterProgram = QStringLiteral("nft");
}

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
    if (!inLoopbackOnlyNetwork())
        return whyNoLoopbackOnlyNetwork();
    if (QStandardPaths::findExecutable(filterProgram).isEmpty())
        return QStringLiteral("nft is not installed (Debian package nftables)");
    return {};
}

bool BoardSilence::begin()
{
    // Outside such a network the rules would act on the machine's real traffic, so this ends the
    // program.
    if (!unavailableReason().isEmpty())
        qFatal("silence is made only inside the test's own loopback-only network");
    silent_ = runFilterCommand(QStringLiteral("table inet %1 {\n"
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
    // A failed delete leaves silent_ true, and the destructor tries once more.
    silent_ = !runFilterCommand(QStringLiteral("delete table inet %1\n").arg(table_));
    return !silent_;
}

bool BoardSilence::runFilterCommand(const QString &script) const
{
    QProcess nft;
    nft.start(filterProgram, {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(script.toUtf8());
    // The end of input tells nft that the script is complete.
    nft.closeWriteChannel();
    if (!nft.waitForFinished(10000) || nft.exitCode() != 0) {
        qWarning("nft failed: %s", nft.readAllStandardError().constData());
        return false;
    }
    return true;
}
