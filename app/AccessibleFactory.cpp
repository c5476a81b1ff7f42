#include "AccessibleFactory.h"

#include "StatusLine.h"
#include "TextBoxAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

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

    // The announcer takes no room on the screen, so that a screen reader
    // reading the status bar finds nothing inside it to read again.
    QRect rect() const override
    {
        if (role() == QAccessible::Notification)
            return {};
        return QAccessibleWidget::rect();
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
    if (className == QLatin1String("QWidget") && widget->objectName() == StatusLine::announcerName
        && line)
        return new StatusAccessible(widget, line, QAccessible::Notification);
    if (className == QLatin1String("Form1") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QLineEdit")) {
        auto *box = static_cast<QLineEdit *>(widget);
        if (box->echoMode() == QLineEdit::Normal)
            return new TextBoxAccessible(box);
    }
    return nullptr;
}

} // namespace

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}
