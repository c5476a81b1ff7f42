#pragma once

#include "BoardUnderTest.h"

#include <QList>
#include <QTest>

#include <chrono>
#include <memory>

// The two rows of every test here: the board on lwIP and the fake board
// on Linux, in the column "stack".
void addStackRows();

// The board of the current row, playing the behaviour, once it has
// started. Null where the row is over: skipped, with the reason, where
// the board cannot play the behaviour here (no namespace of the test's
// own, no TAP, no nft), or failed where the board did not start.
std::unique_ptr<BoardUnderTest> startBoard(
    BoardUnderTest::Behaviour behaviour = BoardUnderTest::Behaviour::Reads, int commands = 0);

// The gaps between successive arrivals, in milliseconds.
QList<double> gapsMs(const QList<BoardUnderTest::Clock::time_point> &arrivals);
double median(QList<double> values);
// "min 199.8 median 200.4 max 201.0 ms", for the log and the benchmarks.
QString describeGaps(const QList<double> &gaps);
