#pragma once
// Where the CLI keeps its files. Resolved afresh on every call (the app passes
// ZARN_VANTO_DIR to the CLI it starts, hooks inherit the user's environment).

#include <string>

namespace cli::store {

// The data directory: $ZARN_VANTO_DIR when set and not empty, else
// .vanto.zarn in the home directory (common::homeDirectory), else .vanto.zarn in the working
// directory. Creates it
// (mode 0755, with parents) on every call; on failure returns "" and sets `err`.
std::string DataDir(std::string* err);

// `state` inside the data directory, created 0755 on every call. On failure
// returns "" and sets `err`; callers treat that as having no state directory.
std::string StateDir(std::string* err);

// Path of the database file inside the data directory.
std::string DBPath(std::string* err);

}  // namespace cli::store
