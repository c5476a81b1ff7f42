/*
 * Turns each colour into a relative luminance and compares the lighter with the darker, so the
 * order of the arguments does not matter.
 */
#include "ContrastRatio.h"

#include <algorithm>
#include <cmath>

namespace {

double relativeLuminance(QColor colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

} // namespace

double contrastRatio(QColor first, QColor second)
{
    const double one = relativeLuminance(first);
    const double other = relativeLuminance(second);
    // Adding 0.05 to both keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}
