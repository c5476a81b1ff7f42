#pragma once

#include <QByteArray>

#include <array>

// The one message the tool sends the board: a lead byte, then the LED
// value, two bytes with nothing around them.
namespace LedCommand {

constexpr quint8 lead = 0x10;
constexpr quint8 on = 3;
constexpr quint8 off = 0;
constexpr qsizetype size = 2;

constexpr std::array<quint8, size> encode(quint8 value)
{
    return {lead, value};
}

inline QByteArray bytes(quint8 value)
{
    const std::array<quint8, size> message = encode(value);
    return QByteArray(reinterpret_cast<const char *>(message.data()), size);
}

} // namespace LedCommand
