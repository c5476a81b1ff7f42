/*
 * Posts press and release as two events of equal priority, which Qt delivers in the order posted;
 * the queue owns and deletes them.
 */
#include "QueuedClick.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>

void queueClick(QAbstractButton *target)
{
    const QPointF centre = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(centre);
    QCoreApplication::postEvent(target,
        new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier));
    // After a release no button is held, hence NoButton.
    QCoreApplication::postEvent(target,
        new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
            Qt::NoModifier));
}
