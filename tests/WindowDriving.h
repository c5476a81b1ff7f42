#pragma once

#include <QString>

class QWidget;

// Types the host and port into the window's boxes and clicks "Connection",
// as a user does.
void clickConnection(QWidget *window, const QString &host, quint16 port);

// What the window's status line reads.
QString statusOf(const QWidget *window);
