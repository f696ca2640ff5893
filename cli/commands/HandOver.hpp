#pragma once
// Commands whose libraries would slow every start of vanto-cli run in programs
// of their own installed beside it (vanto-cli-upload links libcurl,
// vanto-cli-sync simdjson). vanto-cli, started on every shell prompt and agent
// event, stays a fully static program that starts like /bin/true.

#include <string>

#include "cli/commands/Registry.hpp"

namespace cli {

// Replaces this process with `program` (a file beside vanto-cli) run with
// `args`: same pid, so signals, standard streams and the exit status are its
// own. Returns only on failure, after printing "PREFIX cannot run ..." (status 2).
int handOver(const std::string& program, const Args& args, Io& io, const char* prefix);

// Starts `program` with `args` in a process of its own, detached (a new
// session, `input` as its standard input, its output discarded), and returns
// at once without waiting for it. For hooks of agents that wait for their
// hooks to end, and that wait for the streams the hook inherited to close.
// False when it could not be started.
bool startDetached(const std::string& program, const Args& args, const std::string& input);

// `command` followed by `args`, the argument list a hand-over passes on.
Args withCommand(const char* command, const Args& args);

// Makes `text` this process's standard input, for the program execed next:
// a hook payload read here is passed on to the program that does the work.
bool replaceStdin(const std::string& text);

}  // namespace cli
