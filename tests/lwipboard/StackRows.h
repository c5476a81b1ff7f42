#pragma once

#include "BoardUnderTest.h"

#include <QList>
#include <QTest>

#include <chrono>

// The two rows of every test here: the board on lwIP and the fake board
// on Linux, in the column "stack".
void addStackRows();

// Skips the row, with the reason, where its board cannot play the
// behaviour here (no namespace of the test's own, no TAP, no nft).
#define SKIP_UNLESS_BOARD_CAN_PLAY(stack, behaviour)                                               \
    do {                                                                                           \
        if (const QString why = BoardUnderTest::unavailableReason(stack, behaviour);               \
            !why.isEmpty())                                                                        \
            QSKIP(qPrintable(why));                                                                \
    } while (false)

// The gaps between successive arrivals, in milliseconds.
QList<double> gapsMs(const QList<BoardUnderTest::Clock::time_point> &arrivals);
double median(QList<double> values);
// "min 199.8 median 200.4 max 201.0 ms", for the log and the benchmarks.
QString describeGaps(const QList<double> &gaps);
