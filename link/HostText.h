#pragma once

#include <QString>

// The host a user typed, as the link hands it to the resolver: see
// boardHostFromText() in BoardHost.h, which this reads it with.
QString hostFromText(const QString &typed);
