#include "StopSignalNotifier.h"

#include <QSocketNotifier>

StopSignalNotifier::StopSignalNotifier(QObject *parent)
    : QObject(parent), signals_(StopSignals::Rules{
                           .hangUp = false, .evenIfIgnored = true, .secondEndsAtOnce = false})
{
    if (signals_.descriptor() == SocketSystem::noDescriptor)
        qFatal("cannot watch the stop signals");
    notifier_ = new QSocketNotifier(signals_.descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignalNotifier::take);
}

void StopSignalNotifier::take()
{
    if (signals_.take())
        emit received();
}
