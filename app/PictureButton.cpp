#include "PictureButton.h"

#include <QImageReader>
#include <QKeyEvent>

namespace {

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

Qt::KeyboardModifiers withoutKeypad(const QKeyEvent *event)
{
    return event->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

PictureButton::PictureButton(const QString &caption, const QString &picture, QWidget *parent)
    : QToolButton(parent)
{
    setText(caption);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIcon(QIcon(picture));
    setIconSize(QImageReader(picture).size());
    setFocusPolicy(Qt::StrongFocus);
    // Emitted after the skipped redraw and before clicked(): turning updates
    // back on here only schedules the redraw.
    connect(this, &QAbstractButton::released, this, [this] { setUpdatesEnabled(true); });
}

// Each hands the button a Space in place of Return or Enter.
void PictureButton::keyPressEvent(QKeyEvent *event)
{
    if (!isEnter(event)) {
        QToolButton::keyPressEvent(event);
        return;
    }
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, withoutKeypad(event), QStringLiteral(" "),
        event->isAutoRepeat());
    QToolButton::keyPressEvent(&space);
    event->setAccepted(space.isAccepted());
}

void PictureButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!isEnter(event)) {
        QToolButton::keyReleaseEvent(event);
        return;
    }
    QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, withoutKeypad(event), QStringLiteral(" "),
        event->isAutoRepeat());
    QToolButton::keyReleaseEvent(&space);
    event->setAccepted(space.isAccepted());
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    setUpdatesEnabled(false);
    QToolButton::mouseReleaseEvent(event);
    setUpdatesEnabled(true);
}
