/*
 * Swallows real key events and, when a hold is set, posts a copy after it. A posted copy is not
 * spontaneous, so the filter lets it pass instead of holding it again.
 */
#include "HoldingBridge.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

bool HoldingBridge::eventFilter(QObject *target, QEvent *event)
{
    if (!event->spontaneous()
        || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    if (!hold_)
        return true;
    QObject *window = target->isWidgetType()
        ? static_cast<QObject *>(static_cast<QWidget *>(target)->window()->windowHandle())
        : target;
    // Its values are copied into the lambda, because the event itself is gone when the hold ends.
    const auto *key = static_cast<QKeyEvent *>(event);
    // The copy is made only when posted: a window gone by then gets none.
    QTimer::singleShot(*hold_, window,
        [window, type = key->type(), code = key->key(), modifiers = key->modifiers(),
            text = key->text()] {
            QCoreApplication::postEvent(window, new QKeyEvent(type, code, modifiers, text));
        });
    return true;
}
