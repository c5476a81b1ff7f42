/*
 * Splits each key into a press and a release and delivers them one per queued call, so that the
 * order of typing is kept across nested event processing.
 */
#include "WindowSystemKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>

namespace {

QString textOf(QKeyCombination combination)
{
    return combination.key() == Qt::Key_Space ? QStringLiteral(" ") : QString();
}

} // namespace

void WindowSystemKeys::type(QWindow *window, const QList<QKeyCombination> &keys)
{
    window_ = window;
    const bool wasEmpty = keys_.empty();
    for (const QKeyCombination combination : keys) {
        keys_.push_back({QEvent::KeyPress, combination});
        keys_.push_back({QEvent::KeyRelease, combination});
    }
    // Keys added to a queue that is not empty are reached by the chain of calls already begun; a
    // second chain would run beside it.
    if (wasEmpty && !keys_.empty())
        QMetaObject::invokeMethod(this, &WindowSystemKeys::takeInNext, Qt::QueuedConnection);
}

// Posts itself again first: a handler of this key that runs events takes
// in the next one.
void WindowSystemKeys::takeInNext()
{
    if (keys_.empty() || !window_)
        return;
    // Copied and removed before delivery, because a handler that runs events re-enters here and
    // must find the following key in front.
    const Key next = keys_.front();
    keys_.pop_front();
    if (!keys_.empty())
        QMetaObject::invokeMethod(this, &WindowSystemKeys::takeInNext, Qt::QueuedConnection);
    QKeyEvent event(next.type, next.combination.key(), next.combination.keyboardModifiers(),
        textOf(next.combination));
    // An event built by hand does not count as coming from the window system until it is marked
    // so.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window_, &event);
}
