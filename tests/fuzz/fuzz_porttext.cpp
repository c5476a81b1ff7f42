// Feeds the port box's conversion arbitrary text, read as Latin-1, and
// checks every result against a plain reference written another way:
// a pattern for the form, decimal strings compared as such for the rounding.

#include "PortText.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace {

// The Latin-1 characters that count as blanks around the number.
bool isBlank(unsigned char c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0;
}

std::optional<std::int32_t> referencePort(std::string text)
{
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.front())))
        text.erase(text.begin());
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.back())))
        text.pop_back();

    static const std::regex form(R"(([+-]?)([0-9]*)(?:\.([0-9]*))?)");
    std::smatch parts;
    if (!std::regex_match(text, parts, form) || parts[2].length() + parts[3].length() == 0)
        return std::nullopt;

    std::string whole = parts[2].str();
    std::string fraction = parts[3].str();
    whole.erase(0, whole.find_first_not_of('0'));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (whole.size() > 10)
        return std::nullopt;

    // A fraction of exactly "5" is the half; as decimal strings without
    // trailing zeros, larger and smaller fractions compare as strings do.
    long long magnitude = whole.empty() ? 0 : std::stoll(whole);
    if (fraction > "5" || (fraction == "5" && magnitude % 2 == 1))
        ++magnitude;
    const long long value = parts[1] == "-" ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::optional<qint32> port
        = portFromText(QString::fromLatin1(bytes.data(), qsizetype(size)));
    if (port != referencePort(bytes))
        std::abort();
    return 0;
}
