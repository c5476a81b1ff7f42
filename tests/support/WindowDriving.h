#pragma once

#include <QString>

#include <cstdint>

class QAbstractButton;
class QWidget;

// Types the host and port into the window's boxes and clicks "Connection",
// as a user does.
void clickConnection(QWidget *window, const QString &host, quint16 port);

// The window's button for the LED value (LedCommand::on or off), found by
// the caption that ledNames gives it.
QAbstractButton *ledButton(QWidget *window, std::uint8_t value);

// Clicks that button, as a user does.
void pressLed(QWidget *window, std::uint8_t value);

// What the window's status line reads.
QString statusOf(const QWidget *window);
