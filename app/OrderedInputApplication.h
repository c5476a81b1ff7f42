#pragma once

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <deque>

// The window program's application object. It hands the user's input to
// the widgets in the order it was made, also while a screen reader runs.
//
// With the accessibility bus active, Qt's bridge to it holds each key press
// and release until the bus has answered (screen readers see keys first),
// then posts it again to the window, where it goes to whichever widget has
// the focus by then. A click made after the key, already queued behind it,
// would otherwise be handled first and move the focus: the key would land
// in the box clicked next. That happens most of all when an LED press runs
// the events that queued up during its pause. So, while a key is held,
// later clicks and keys wait, running every other event meanwhile, until
// the key has come back: at most a little longer than the bridge itself
// waits for the bus.
class OrderedInputApplication : public QApplication {
    Q_OBJECT

public:
    // The longest that later input waits for held keys. The bridge gives
    // up on the bus after 100 ms and lets the key go; a key that a screen
    // reader keeps for itself never comes back.
    static constexpr std::chrono::milliseconds longestHold{250};
    // The object name of the timer that ends that wait, a child of the
    // application while the wait lasts.
    static const QString holdTimeoutName;

    OrderedInputApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *event) override;

private:
    struct HeldKey {
        QPointer<QObject> window;
        int type;
        int key;
    };

    bool deliverKey(QObject *receiver, QEvent *event);
    void noteReturnedKey(QObject *receiver, const QEvent *event);
    void waitForHeldKeys();

    // Keys that the bridge holds, oldest first.
    std::deque<HeldKey> heldKeys_;
    bool quitting_ = false;
};
