/*
 * Feeds each stack to the tests as a data row and boils arrival times down to gaps, their median
 * and one log line.
 */
#include "StackRows.h"

#include <algorithm>

void addStackRows()
{
    QTest::addColumn<BoardUnderTest::Stack>("stack");
    QTest::newRow("lwIP") << BoardUnderTest::Stack::Lwip;
    QTest::newRow("Linux") << BoardUnderTest::Stack::Linux;
}

QList<double> gapsMs(const QList<BoardUnderTest::Clock::time_point> &arrivals)
{
    QList<double> gaps;
    // Starts at 1, so fewer than two arrivals give no gaps.
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        gaps.append(
            std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    return gaps;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle: 10, 20, 30, 40 gives 30.
    return values[values.size() / 2];
}

QString describeGaps(const QList<double> &gaps)
{
    // On an empty list min_element and max_element return end(), which must not be dereferenced.
    if (gaps.isEmpty())
        return QStringLiteral("no gaps");
    return QStringLiteral("min %1 median %2 max %3 ms")
        .arg(*std::min_element(gaps.begin(), gaps.end()), 0, 'f', 1)
        .arg(median(gaps), 0, 'f', 1)
        .arg(*std::max_element(gaps.begin(), gaps.end()), 0, 'f', 1);
}
