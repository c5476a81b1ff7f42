/*
 * Turns each step of a congruential generator into a queued click on one of two LED buttons and
 * returns the commands those clicks stand for, in order.
 */
#include "PressPattern.h"

#include "QueuedClick.h"

#include <QAbstractButton>
#include <QWidget>

QByteArray PressPattern::queue(QWidget *window, int count)
{
    auto *ledOn = window->findChild<QAbstractButton *>(QStringLiteral("Command3"));
    auto *ledOff = window->findChild<QAbstractButton *>(QStringLiteral("Command2"));
    QByteArray commands;
    for (int i = 0; i < count; ++i) {
        state_ = state_ * 1664525 + 1013904223;
        const bool on = state_ & 0x10000;
        queueClick(on ? ledOn : ledOff);
        // The explicit length keeps the off command's zero byte.
        commands += on ? QByteArray("\x10\x03", 2) : QByteArray("\x10\x00", 2);
    }
    return commands;
}
