#include "StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

const QString announcerName = QStringLiteral("StatusAnnouncer");

// Named by the status line's text, in the role that screen readers speak
// unasked.
class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget *announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel *>(widget()->parentWidget())->text();
        return {};
    }
};

// The announcer, found by its name; and the program's window as a frame,
// whose title a screen reader's key reads (Qt makes a plain widget window
// a filler).
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("QWidget") && widget->objectName() == announcerName
        && qobject_cast<StatusLine *>(widget->parentWidget()))
        return new AnnouncerAccessible(widget);
    if (className == QLatin1String("Form1") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

StatusLine::StatusLine(QWidget *parent) : QLabel(parent), announcer_(new QWidget(this))
{
    installAccessibility();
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

void StatusLine::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}
