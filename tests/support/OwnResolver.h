#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// Name lookups of a program's own: a resolver configuration and a hosts
// file that replace the system's for that program alone, in a mount
// namespace of its own, so that a test gives a name the addresses it wants
// without touching the machine's files.
class OwnResolver {
public:
    OwnResolver(const QByteArray &resolverConfiguration, const QByteArray &hosts);

    // Why a program cannot have lookups of its own here, or an empty
    // string. A chroot whose root is no mount point is one such place:
    // unshare cannot make the mounts of the new namespace private there.
    static QString unavailableReason();

    // The command that runs the program with these lookups, and its
    // arguments.
    static QString command();
    QStringList arguments(const QString &program, const QStringList &arguments) const;

private:
    QTemporaryFile resolverConfiguration_;
    QTemporaryFile hosts_;
};
