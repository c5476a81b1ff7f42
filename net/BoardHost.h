#pragma once

#include <string>
#include <string_view>

// The host a user typed, as the board connection hands it to the resolver:
// - blanks at either end are left out: they are never part of an address
//   or a host name, and come with an address pasted or typed in haste;
// - "[::1]", an IPv6 address in the brackets of a URL, is the address inside;
// - four dot-separated decimal parts are an IPv4 address read as decimal,
//   leading zeros and all ("192.168.000.010" is 192.168.0.10), where the
//   C resolver would read a part with a leading zero as octal.
// Any other text is returned as it is, blanks inside it included.
std::string boardHostFromText(std::string_view typed);
