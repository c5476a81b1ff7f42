#include "StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

const QString announcerName = QStringLiteral("StatusAnnouncer");

// A widget on the bus in the given role, named by the status line's text.
class StatusAccessible : public QAccessibleWidget {
public:
    StatusAccessible(QWidget *widget, const QLabel *line, QAccessible::Role role)
        : QAccessibleWidget(widget, role), line_(line)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return line_->text();
        return QAccessibleWidget::text(kind);
    }

private:
    const QLabel *line_;
};

// The line as the status bar that a screen reader's key reads, its
// announcer (found by its name) as the notification it speaks unasked, and
// the program's window as a frame, whose title and status bar those keys
// look for (Qt makes a plain widget window a filler).
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("StatusLine"))
        return new StatusAccessible(widget, static_cast<QLabel *>(widget), QAccessible::StatusBar);
    auto *line = qobject_cast<StatusLine *>(widget->parentWidget());
    if (className == QLatin1String("QWidget") && widget->objectName() == announcerName && line)
        return new StatusAccessible(widget, line, QAccessible::Notification);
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
