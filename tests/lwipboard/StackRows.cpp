/*
 * Lets one test body run against both stacks: addStackRows() fills the column that startBoard()
 * fetches for the current row. The remaining functions turn a board's arrival times into gaps and
 * summarise them for checks and logs.
 */
#include "StackRows.h"

#include <algorithm>

void addStackRows()
{
    QTest::addColumn<BoardUnderTest::Stack>("stack");
    QTest::newRow("lwIP") << BoardUnderTest::Stack::Lwip;
    QTest::newRow("Linux") << BoardUnderTest::Stack::Linux;
}

std::unique_ptr<BoardUnderTest> startBoard(BoardUnderTest::Behaviour behaviour, int commands)
{
    QFETCH(BoardUnderTest::Stack, stack);
    if (const QString why = BoardUnderTest::unavailableReason(stack, behaviour); !why.isEmpty()) {
        // Called as a function because the QSKIP macro returns without a value, which does not fit
        // here; qVerify below likewise. The caller must return on null.
        QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
        return nullptr;
    }
    auto board = std::make_unique<BoardUnderTest>(stack, behaviour, commands);
    if (!QTest::qVerify(board->started(), "board->started()", "", __FILE__, __LINE__))
        return nullptr;
    return board;
}

QList<double> gapsMs(const QList<BoardUnderTest::Clock::time_point> &arrivals)
{
    QList<double> gaps;
    // Starts at the second arrival, so none or one gives an empty list.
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
    // An even count takes the upper middle value: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

QString describeGaps(const QList<double> &gaps)
{
    // Without this, min_element would return end(), which must not be dereferenced.
    if (gaps.isEmpty())
        return QStringLiteral("no gaps");
    return QStringLiteral("min %1 median %2 max %3 ms")
        .arg(*std::min_element(gaps.begin(), gaps.end()), 0, 'f', 1)
        .arg(median(gaps), 0, 'f', 1)
        .arg(*std::max_element(gaps.begin(), gaps.end()), 0, 'f', 1);
}
