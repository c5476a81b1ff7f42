#include "PictureButton.h"

#include <QImageReader>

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

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    setUpdatesEnabled(false);
    QToolButton::mouseReleaseEvent(event);
    setUpdatesEnabled(true);
}
