#pragma once

#include <QString>
#include <QStringView>

class QWidget;

// Types the host and port into the window's boxes and clicks "Connection",
// as a user does.
void clickConnection(QWidget *window, const QString &host, quint16 port);

// Clicks "LED ON" (led "ON") or "LED OFF" (led "OFF"), as a user does.
void pressLed(QWidget *window, QStringView led);

// What the window's status line reads.
QString statusOf(const QWidget *window);
