#include "PortText.h"

#include <algorithm>
#include <limits>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Whether the fraction's digits push the magnitude up: above a half always,
// at an exact half only to reach an even number.
bool roundsUp(QStringView fraction, bool wholeIsOdd)
{
    if (fraction.isEmpty() || fraction.front() < u'5')
        return false;
    if (fraction.front() > u'5')
        return true;
    for (QChar c : fraction.sliced(1)) {
        if (c != u'0')
            return true;
    }
    return wholeIsOdd;
}

} // namespace

std::optional<qint32> portFromText(QStringView text)
{
    QStringView number = text.trimmed();
    const bool negative = number.startsWith(u'-');
    if (negative || number.startsWith(u'+'))
        number = number.sliced(1);

    const qsizetype point = number.indexOf(u'.');
    const QStringView whole = point < 0 ? number : number.first(point);
    const QStringView fraction = point < 0 ? QStringView() : number.sliced(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    if (!std::all_of(whole.begin(), whole.end(), isDigit)
        || !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;

    // Stops as soon as the magnitude is past every 32-bit value, so that a
    // long run of digits cannot overflow.
    qint64 magnitude = 0;
    for (QChar c : whole) {
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        if (magnitude > std::numeric_limits<qint32>::max() + qint64(1))
            return std::nullopt;
    }
    if (roundsUp(fraction, magnitude % 2 == 1))
        ++magnitude;

    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}
