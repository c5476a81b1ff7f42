#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

// The window program's application object. It hands the user's input to
// the widgets in the order it was made, also while a screen reader runs.
//
// With the accessibility bus active, Qt's bridge to it holds each key press
// and release until the bus has answered (screen readers see keys first),
// then posts it again to the window, where it goes to whichever widget has
// the focus by then. Input made after the key must not overtake it: a click
// would move the focus first and the key would land in the box clicked
// next; a second press of Return would reach a button before the release
// of the first, and the button would take the two presses for one. So,
// while a key is held, later clicks and keys wait in a queue, in the order
// they came, and go once the key has come back: at most a little longer
// than the bridge itself waits for the bus.
//
// They wait in a queue rather than each in its own call: an LED press runs
// the events that queued up during its pause, and input taken in there
// would go before input that waits in a call further down.
class OrderedInputApplication : public QApplication {
    Q_OBJECT

public:
    // The longest that later input waits for held keys. The bridge gives
    // up on the bus after 100 ms and lets the key go; a key that a screen
    // reader keeps for itself never comes back.
    static constexpr std::chrono::milliseconds longestHold{250};
    // The object name of the timer that ends that wait, a child of the
    // application, running while a key is held.
    static const QString holdTimeoutName;

    OrderedInputApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    struct HeldKey {
        QPointer<QObject> window;
        int type;
        int key;
    };
    struct WaitingInput {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    bool isPartOfInputUnderWay(const QObject *receiver) const;
    bool hand(QObject *receiver, QEvent *event);
    bool deliverKey(QObject *receiver, QEvent *event);
    void noteReturnedKey(QObject *receiver, const QEvent *event);
    void forgetHeldKeys();
    void scheduleWaitingInput();
    void deliverWaitingInput();

    // Keys that the bridge holds, oldest first.
    std::deque<HeldKey> heldKeys_;
    // Input that came while a key was held, oldest first: copies, as the
    // window system's own events end with their delivery.
    std::deque<WaitingInput> waitingInput_;
    QTimer holdTimeout_;
    // The input being handed out, innermost last: whether each went to a
    // window, which hands it on to one of its widgets.
    std::vector<bool> inputUnderWay_;
};
