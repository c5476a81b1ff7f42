#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The two LED commands by name: the text of the window's button, the word
// that korvane-led takes, and the LED value on the wire.
struct LedName {
    std::string_view button;
    std::string_view word;
    std::uint8_t value;
};

inline constexpr std::array<LedName, 2> ledNames{{
    {"LED ON", "on", 3},
    {"LED OFF", "off", 0},
}};

constexpr std::optional<std::uint8_t> ledValueOfName(std::string_view button)
{
    for (const LedName &name : ledNames)
        if (name.button == button)
            return name.value;
    return std::nullopt;
}

// The value a command word names, in any case ("on", "OFF"); nothing for
// any other word.
constexpr std::optional<std::uint8_t> ledValueOfWord(std::string_view word)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const LedName &name : ledNames) {
        if (name.word.size() != word.size())
            continue;
        bool same = true;
        for (std::size_t index = 0; index < word.size(); ++index)
            same = same && lower(word[index]) == name.word[index];
        if (same)
            return name.value;
    }
    return std::nullopt;
}

// The command word of a value, "?" for a value that has none.
constexpr std::string_view ledWordOf(std::uint8_t value)
{
    for (const LedName &name : ledNames)
        if (name.value == value)
            return name.word;
    return "?";
}
