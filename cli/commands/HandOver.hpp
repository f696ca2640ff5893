#pragma once
// Commands whose libraries would slow every start of vanto-cli run in programs
// of their own installed beside it (vanto-cli-upload links libcurl,
// vanto-cli-sync simdjson). vanto-cli, started on every shell prompt and agent
// event, stays a fully static program that starts like /bin/true.

#include <optional>
#include <string>
#include <string_view>

#include "cli/Io.hpp"

namespace cli {

// Replaces this process with `program` (a file beside vanto-cli) run with
// `args`: same pid, so signals, standard streams and the exit status are its
// own. Returns only on failure, after printing "PREFIX cannot run ..." (status 2).
int handOver(const std::string& program, const Args& args, Io& io, std::string_view prefix);

// What vanto-cli settles itself before handing a sync command over: the
// status to end with when there is nothing to do, or none to hand it over.
using CheckFn = std::optional<int> (*)(const Args& args, Io& io);

// Runs `check` (if any) and then hands `command` and `args` over to
// vanto-cli-sync; a failure to start it leads with "COMMAND:".
int handOverSync(std::string_view command, CheckFn check, const Args& args, Io& io);

}  // namespace cli
