/*
 * Narrows one view over the caller's characters, past the blanks and then the brackets, and copies
 * text only for the result. Blanks go first because brackets count only at the very ends. What is
 * left is rebuilt if it parses as four parts, otherwise copied unchanged.
 */
#include "BoardHost.h"

#include <optional>

namespace {

std::string_view withoutBlanksAround(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone ends here: substr() would throw on npos.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view withoutBrackets(std::string_view text)
{
    // "[]" stays as it is, so removing brackets never leaves an empty host.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        return text.substr(1, text.size() - 2);
    return text;
}

// A part of one to three decimal digits (any number of leading zeros
// allowed) at most 255, or nothing.
std::optional<unsigned> octet(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value never exceeds 2559 and cannot overflow, however long
        // the part.
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

// "a.b.c.d" with each part decimal and at most 255, written without
// leading zeros; nothing for anything else.
std::optional<std::string> dottedDecimal(std::string_view text)
{
    std::string canonical;
    for (int index = 0; index < 4; ++index) {
        const std::size_t dot = text.find('.');
        const bool last = index == 3;
        // The first three parts need a dot after them, the fourth must have none: "1.2.3" fails at
        // index 2, "1.2.3.4.5" at index 3.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const std::optional<unsigned> value = octet(text.substr(0, dot));
        if (!value)
            return std::nullopt;
        canonical += std::to_string(*value);
        if (!last) {
            canonical += '.';
            text.remove_prefix(dot + 1);
        }
    }
    return canonical;
}

} // namespace

std::string boardHostFromText(std::string_view typed)
{
    const std::string_view host = withoutBrackets(withoutBlanksAround(typed));
    if (const std::optional<std::string> address = dottedDecimal(host))
        return *address;
    return std::string(host);
}
