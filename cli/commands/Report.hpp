#pragma once
// `vanto-cli report` at a given time, for tests: `now` in Unix seconds,
// `terminal` when standard output is one (only a terminal gets the bars).

#include "cli/Io.hpp"

namespace cli {

int RunReport(const Args& args, Io& io, double now, bool terminal);

}  // namespace cli
