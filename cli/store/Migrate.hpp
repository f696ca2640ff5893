#pragma once
// One-time data fixes the CLI applies when it opens the database for writing.

#include <string>

namespace cli::store {

class DB;

// Re-attributes agent rows written under older rules, once per database
// (guarded by the `attribution_rule_v2` meta key). Returns how many rows
// changed; on failure returns 0 and sets `err`.
int MigrateAttribution(DB& db, std::string* err);

}  // namespace cli::store
