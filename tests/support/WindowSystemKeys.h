#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <deque>

class QKeyEvent;

// Feeds keys to a window as the window system does when they were typed
// faster than the window takes them: they wait in a queue, and whichever
// event processing runs next takes in the next one, as a spontaneous event;
// also the event processing that a handler of the one before runs.
class WindowSystemKeys : public QObject {
public:
    // Queues a press and a release of each key.
    void type(QWindow *window, const QList<QKeyCombination> &keys);
    bool empty() const { return keys_.empty(); }

private:
    struct Key {
        QEvent::Type type;
        QKeyCombination combination;
    };

    void takeInNext();

    QPointer<QWindow> window_;
    std::deque<Key> keys_;
};
