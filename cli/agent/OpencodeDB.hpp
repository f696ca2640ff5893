#pragma once
// Reading opencode's database (both lines' tables) into heartbeat events. It
// parses the rows with simdjson, so it runs in vanto-cli-sync, not in vanto-cli.

#include <string>
#include <vector>

#include "cli/agent/Opencode.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

// The events created after the saved cutoffs (after 0 with `all`) and the new
// cutoffs. No database: no events, cutoffs 0, no error. A database with
// neither schema, or with rows that cannot be read, is an error.
bool SyncOpencode(bool all, std::vector<store::Event>* events, OpencodeCutoffs* next,
                  std::string* err);

// The same against an explicit database and cutoffs.
bool readOpencodeDB(const std::string& dbPath, const OpencodeCutoffs& after,
                    std::vector<store::Event>* events, OpencodeCutoffs* next, std::string* err);

}  // namespace cli::agent
