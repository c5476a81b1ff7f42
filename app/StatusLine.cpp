/*
 * Changes the label first and then reports its announcer child as shown, so a screen reader
 * reacting to the event finds the new text in place.
 */
#include "StatusLine.h"

#include "AccessibleFactory.h"

#include <QAccessible>

const QString StatusLine::announcerName = QStringLiteral("StatusAnnouncer");

StatusLine::StatusLine(QWidget *parent) : QLabel(parent), announcer_(new QWidget(this))
{
    installAccessibleFactory();
    announcer_->setObjectName(announcerName);
    announcer_->setGeometry(0, 0, 1, 1);
    announcer_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusLine::announce(const QString &text)
{
    setText(text);
    QAccessibleEvent appeared(announcer_, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&appeared);
}
