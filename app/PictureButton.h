#pragma once

#include <QToolButton>

// A push button that shows its picture centred above its caption, the
// picture at its own size times the scale given. When a
// mouse release completes a click, the button is redrawn after its click
// handler has started rather than before, so that what the handler sends
// leaves the moment the mouse button comes up; the redraw then waits for
// the next event processing.
class PictureButton : public QToolButton {
    Q_OBJECT

public:
    PictureButton(
        const QString &caption, const QString &picture, qreal pictureScale, QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Return and Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
