#pragma once

#include <QString>

// What the window's status line reads, as the tests expect it: written
// here once, apart from the window's own code, so that a changed text
// there fails the tests.
namespace status {
inline const QString failed = QStringLiteral("Connection - Fail");
inline const QString connecting = QStringLiteral("Connecting...");
inline const QString ok = QStringLiteral("Connection - OK");
inline const QString sendFailed = QStringLiteral("LED Send - Fail");
} // namespace status
