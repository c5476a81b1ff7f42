/*
 * Gives the window every key sequence the platform binds to Quit; activating any of them calls
 * close().
 */
#include "QuitShortcut.h"

#include <QWidget>

QuitShortcut::QuitShortcut(QWidget *window) : QShortcut(window)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty())
        keys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    setKeys(keys);
    connect(this, &QShortcut::activated, window, &QWidget::close);
}
