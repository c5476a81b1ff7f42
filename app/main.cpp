#include "Form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Ethernet"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    // Names the desktop entry, so that the window shows its icon on Wayland too.
    QApplication::setDesktopFileName(QStringLiteral(KORVANE_DESKTOP_ID));

    Form1 window;
    window.show();
    return QApplication::exec();
}
