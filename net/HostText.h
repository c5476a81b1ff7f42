#pragma once

#include <QString>

// The host a user typed, as the link hands it to the resolver:
// - "[::1]", an IPv6 address in the brackets of a URL, is the address inside;
// - four dot-separated decimal parts are an IPv4 address read as decimal,
//   leading zeros and all ("192.168.000.010" is 192.168.0.10), where the
//   C resolver would read a part with a leading zero as octal.
// Any other text is returned as it is.
QString hostFromText(const QString &typed);
