#include "PictureButton.h"

#include "ScaledPicture.h"

#include <QImageReader>
#include <QKeyEvent>

#include <memory>

namespace {

// A Space in place of Return or Enter, which the button then takes as its
// own press key; none for any other key.
std::unique_ptr<QKeyEvent> spaceInPlaceOf(const QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return nullptr;
    return std::make_unique<QKeyEvent>(event->type(), Qt::Key_Space,
        event->modifiers() & ~Qt::KeypadModifier, QStringLiteral(" "), event->isAutoRepeat());
}

} // namespace

PictureButton::PictureButton(
    const QString &caption, const QString &picture, qreal pictureScale, QWidget *parent)
    : QToolButton(parent)
{
    setText(caption);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // At its own size, the icon picks the rendering for each screen itself.
    setIcon(pictureScale == 1 ? QIcon(picture)
                              : QIcon(scaledPicture(picture, pictureScale, devicePixelRatioF())));
    setIconSize(QImageReader(picture).size() * pictureScale);
    setFocusPolicy(Qt::StrongFocus);
    // Emitted after the skipped redraw and before clicked(): turning updates
    // back on here only schedules the redraw.
    connect(this, &QAbstractButton::released, this, [this] { setUpdatesEnabled(true); });
}

void PictureButton::keyPressEvent(QKeyEvent *event)
{
    const std::unique_ptr<QKeyEvent> space = spaceInPlaceOf(event);
    QToolButton::keyPressEvent(space ? space.get() : event);
    if (space)
        event->setAccepted(space->isAccepted());
}

void PictureButton::keyReleaseEvent(QKeyEvent *event)
{
    const std::unique_ptr<QKeyEvent> space = spaceInPlaceOf(event);
    QToolButton::keyReleaseEvent(space ? space.get() : event);
    if (space)
        event->setAccepted(space->isAccepted());
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    setUpdatesEnabled(false);
    QToolButton::mouseReleaseEvent(event);
    setUpdatesEnabled(true);
}
