#pragma once

#include <QColor>

// The contrast ratio of two colours as accessibility guidelines (WCAG 2)
// define it: from 1 (the same) to 21 (black on white).
double contrastRatio(QColor first, QColor second);
