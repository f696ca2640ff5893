#pragma once
// Time stamps as the agents write them in their files.

#include <string_view>

namespace cli::agent {

// Parses "2026-12-16T09:29:03.257Z" and the other RFC 3339 forms (fraction
// optional, "Z" or a numeric zone) into Unix seconds.
bool parseRfc3339(std::string_view text, double* unixSeconds);

}  // namespace cli::agent
