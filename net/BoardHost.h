#pragma once

#include <string>
#include <string_view>

// The host a user typed, as the board connection hands it to the resolver:
// - "[::1]", an IPv6 address in the brackets of a URL, is the address inside;
// - four dot-separated decimal parts are an IPv4 address read as decimal,
//   leading zeros and all ("192.168.000.010" is 192.168.0.10), where the
//   C resolver would read a part with a leading zero as octal.
// Any other text is returned as it is: nothing is trimmed.
std::string boardHostFromText(std::string_view typed);
