#pragma once

#include <QShortcut>

// The desktop's Quit keys (Ctrl+Q on Linux) for a window: they close it as
// its title bar's button does. Where the platform names none, Ctrl+Q
// serves.
class QuitShortcut : public QShortcut {
    Q_OBJECT

public:
    explicit QuitShortcut(QWidget *window);
};
