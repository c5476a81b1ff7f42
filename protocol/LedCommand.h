#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The one message the tool sends the board: a lead byte, then the LED
// value, two bytes with nothing around them.
namespace LedCommand {

constexpr std::uint8_t lead = 0x10;
constexpr std::uint8_t on = 3;
constexpr std::uint8_t off = 0;
// Signed, as the sizes of the buffers that carry it.
constexpr std::ptrdiff_t size = 2;

constexpr std::array<std::uint8_t, size> encode(std::uint8_t value)
{
    return {lead, value};
}

} // namespace LedCommand
