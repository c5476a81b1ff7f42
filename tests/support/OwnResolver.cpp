/*
 * Writes two replacement files and builds an unshare command line that mounts them over the
 * system's before starting the program. The object must live until those mounts are made, since
 * its temporary files go with it.
 */
#include "OwnResolver.h"

#include <QProcess>

OwnResolver::OwnResolver(const QByteArray &resolverConfiguration, const QByteArray &hosts)
{
    // The shell mounts the files by name, so bytes still in Qt's buffers would be missing there
    // without the flush.
    if (!resolverConfiguration_.open() || !hosts_.open()
        || resolverConfiguration_.write(resolverConfiguration) < 0 || hosts_.write(hosts) < 0
        || !resolverConfiguration_.flush() || !hosts_.flush())
        qFatal("no temporary files for the resolver");
}

QString OwnResolver::unavailableReason()
{
    // The probe runs once per process; later calls reuse its answer.
    static const QString why = [] {
        QProcess probe;
        probe.start(command(), {QStringLiteral("--mount"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000))
            return QStringLiteral("unshare --mount did not end");
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return QString();
        return "the kernel refuses a private mount namespace here (in a chroot whose root is no "
               "mount point, for one): "
            + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    }();
    return why;
}

QString OwnResolver::command()
{
    return QStringLiteral("unshare");
}

QStringList OwnResolver::arguments(const QString &program, const QStringList &arguments) const
{
    // The second sh becomes $0, so the files are $1 and $2; shift 2 leaves the program and its
    // arguments for exec.
    return QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" "
                              "/etc/hosts && shift 2 && exec \"$@\""),
               QStringLiteral("sh"), resolverConfiguration_.fileName(), hosts_.fileName(), program}
    + arguments;
}
