#include "OrderedInputApplication.h"

#include <QKeyEvent>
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

OrderedInputApplication::OrderedInputApplication(int &argc, char **argv)
    : QApplication(argc, argv), holdTimeout_(this)
{
    holdTimeout_.setObjectName(holdTimeoutName);
    holdTimeout_.setSingleShot(true);
    holdTimeout_.setInterval(longestHold);
    connect(&holdTimeout_, &QTimer::timeout, this, &OrderedInputApplication::forgetHeldKeys);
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
    if (isPartOfInputUnderWay(receiver))
        return QApplication::notify(receiver, event);
    if (!heldKeys_.empty() || !waitingInput_.empty()) {
        waitingInput_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
        return true;
    }
    return hand(receiver, event);
}

// A window hands the input it was given on to one of its widgets: that is
// the same input, already let go.
bool OrderedInputApplication::isPartOfInputUnderWay(const QObject *receiver) const
{
    return !inputUnderWay_.empty() && inputUnderWay_.back() && !receiver->isWindowType();
}

bool OrderedInputApplication::hand(QObject *receiver, QEvent *event)
{
    inputUnderWay_.push_back(receiver->isWindowType());
    const bool handled
        = isKey(event) ? deliverKey(receiver, event) : QApplication::notify(receiver, event);
    inputUnderWay_.pop_back();
    return handled;
}

// A key that the application's filters kept from its receiver is held.
bool OrderedInputApplication::deliverKey(QObject *receiver, QEvent *event)
{
    const QPointer<QObject> window = windowOf(receiver);
    ArrivalProbe probe(event);
    receiver->installEventFilter(&probe);
    const bool handled = QApplication::notify(receiver, event);
    receiver->removeEventFilter(&probe);
    if (!probe.arrived() && window) {
        heldKeys_.push_back({window, event->type(), static_cast<QKeyEvent *>(event)->key()});
        holdTimeout_.start();
    }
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
    if (heldKeys_.empty()) {
        holdTimeout_.stop();
        scheduleWaitingInput();
    }
}

// Keys that a screen reader kept never come back.
void OrderedInputApplication::forgetHeldKeys()
{
    heldKeys_.clear();
    scheduleWaitingInput();
}

// Posted, so that the waiting input goes after the key that came back,
// whose delivery is only beginning, and after any key that the bridge
// posted before the wait ran out.
void OrderedInputApplication::scheduleWaitingInput()
{
    if (!waitingInput_.empty())
        QMetaObject::invokeMethod(
            this, &OrderedInputApplication::deliverWaitingInput, Qt::QueuedConnection);
}

// Oldest first, until a key is held again. Input for a receiver deleted
// meanwhile is dropped.
void OrderedInputApplication::deliverWaitingInput()
{
    while (heldKeys_.empty() && !waitingInput_.empty()) {
        const WaitingInput next = std::move(waitingInput_.front());
        waitingInput_.pop_front();
        if (next.receiver)
            hand(next.receiver, next.event.get());
    }
}
