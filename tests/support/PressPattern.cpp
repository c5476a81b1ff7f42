/*
 * Draws each click from a linear congruential generator and builds, alongside, the bytes that the
 * clicks send once the window's events run.
 */
#include "PressPattern.h"

#include "LedCommand.h"
#include "QueuedClick.h"
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QWidget>

QByteArray PressPattern::queue(QWidget *window, int count)
{
    QAbstractButton *const ledOn = ledButton(window, LedCommand::on);
    QAbstractButton *const ledOff = ledButton(window, LedCommand::off);
    QByteArray commands;
    for (int i = 0; i < count; ++i) {
        state_ = state_ * 1664525 + 1013904223;
        // Bit 16 decides, as the lowest bits of such a generator repeat after a few steps.
        const bool on = state_ & 0x10000;
        queueClick(on ? ledOn : ledOff);
        commands += on ? QByteArray("\x10\x03", 2) : QByteArray("\x10\x00", 2);
    }
    return commands;
}
