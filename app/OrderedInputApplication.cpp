#include "OrderedInputApplication.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool isKey(const QEvent *event)
{
    return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
}

// Input that moves the focus or types: what must keep its order.
bool isOrderedInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// The window that a key for this receiver reaches; the bridge posts a held
// key back to it.
QObject *windowOf(QObject *receiver)
{
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window()->windowHandle();
    return receiver;
}

// Sees whether an event reached its receiver past the application's
// filters, where the bridge holds keys.
class ArrivalProbe : public QObject {
public:
    explicit ArrivalProbe(const QEvent *awaited) : awaited_(awaited) { }
    bool arrived() const { return arrived_; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event == awaited_)
            arrived_ = true;
        return false;
    }

private:
    const QEvent *awaited_;
    bool arrived_ = false;
};

} // namespace

const QString OrderedInputApplication::holdTimeoutName = QStringLiteral("HoldTimeout");

OrderedInputApplication::OrderedInputApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool OrderedInputApplication::notify(QObject *receiver, QEvent *event)
{
    if (!isOrderedInput(event))
        return QApplication::notify(receiver, event);
    if (!event->spontaneous()) {
        if (isKey(event))
            noteReturnedKey(receiver, event);
        return QApplication::notify(receiver, event);
    }
    if (!heldKeys_.empty()) {
        // The events that run meanwhile may delete the receiver.
        const QPointer<QObject> stillThere = receiver;
        waitForHeldKeys();
        if (!stillThere)
            return false;
    }
    if (isKey(event))
        return deliverKey(receiver, event);
    return QApplication::notify(receiver, event);
}

// A key that the application's filters kept from its receiver is held.
bool OrderedInputApplication::deliverKey(QObject *receiver, QEvent *event)
{
    const QPointer<QObject> window = windowOf(receiver);
    ArrivalProbe probe(event);
    receiver->installEventFilter(&probe);
    const bool handled = QApplication::notify(receiver, event);
    receiver->removeEventFilter(&probe);
    if (!probe.arrived() && window)
        heldKeys_.push_back({window, event->type(), static_cast<QKeyEvent *>(event)->key()});
    return handled;
}

// The bridge posts a held key again, no longer spontaneous, to its window.
void OrderedInputApplication::noteReturnedKey(QObject *receiver, const QEvent *event)
{
    if (heldKeys_.empty())
        return;
    const HeldKey &oldest = heldKeys_.front();
    if (oldest.window != receiver || oldest.type != event->type()
        || oldest.key != static_cast<const QKeyEvent *>(event)->key())
        return;
    heldKeys_.pop_front();
}

// Runs every event but input until the held keys are back, then forgets
// those that a screen reader kept. Not with an event loop of its own:
// entering one discards a quit already posted, such as the one that the
// closing of the last window posts, and the program would go on running
// without a window. A quit that comes meanwhile ends the wait. Then the
// event loop that runs this one is woken: its wake-up by the quit may have
// gone to one of the rounds of events here, and it would sleep on.
void OrderedInputApplication::waitForHeldKeys()
{
    bool timedOut = false;
    QTimer timeout(this);
    timeout.setObjectName(holdTimeoutName);
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &timeout, [&timedOut] { timedOut = true; });
    timeout.start(longestHold);
    while (!heldKeys_.empty() && !timedOut && !quitting_)
        processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    heldKeys_.clear();
    QAbstractEventDispatcher::instance()->wakeUp();
}

bool OrderedInputApplication::event(QEvent *event)
{
    const bool handled = QApplication::event(event);
    // A quit that no window refused.
    if (event->type() == QEvent::Quit && event->isAccepted())
        quitting_ = true;
    return handled;
}
