#pragma once

#include <QStringView>

#include <optional>

// Reads the port box: blanks around the number are ignored, a sign may lead,
// '.' is the decimal point whatever the locale, a fraction is rounded half
// to even, and the result must fit a signed 32-bit integer. Anything else
// (empty, not a number, out of range) gives no value.
std::optional<qint32> portFromText(QStringView text);
