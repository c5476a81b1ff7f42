#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Qt's programs also get the message as a QByteArray; korvane-led, built
// without Qt, goes without.
#if __has_include(<QByteArray>)
#include <QByteArray>
#define KORVANE_LED_COMMAND_BYTES
#endif

// The one message the tool sends the board: a lead byte, then the LED
// value, two bytes with nothing around them.
namespace LedCommand {

constexpr std::uint8_t lead = 0x10;
constexpr std::uint8_t on = 3;
constexpr std::uint8_t off = 0;
constexpr std::ptrdiff_t size = 2;

constexpr std::array<std::uint8_t, size> encode(std::uint8_t value)
{
    return {lead, value};
}

#ifdef KORVANE_LED_COMMAND_BYTES
inline QByteArray bytes(std::uint8_t value)
{
    const std::array<std::uint8_t, size> message = encode(value);
    return QByteArray(reinterpret_cast<const char *>(message.data()), size);
}
#endif

} // namespace LedCommand
