#pragma once
// opencode keeps its sessions in a SQLite database of its own. This reads the
// file edits and the user's prompts recorded there after a saved cutoff time,
// read-only, while opencode may be writing.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/store/Event.hpp"

namespace cli::agent {

// Where opencode's database may be, in the order they are tried:
// $OPENCODE_DB, $XDG_DATA_HOME/opencode/opencode.db, $APPDATA/opencode/opencode.db,
// $LOCALAPPDATA/opencode/opencode.db (each only when its variable is set), then
// ~/.local/share/opencode/opencode.db.
std::vector<std::string> opencodeDBCandidates();

// The first candidate that exists; when none does, the last one.
std::string OpencodeDBPath();

// Edits of scratch files (temporary folders) are never recorded.
bool isScratch(const std::string& path);

// The events created after the saved cutoff (after 0 with `all`) and the new
// cutoff in Unix milliseconds: the largest of the starting cutoff and every
// event taken. No database: no events, cutoff 0, no error.
bool SyncOpencode(bool all, std::vector<store::Event>* events, int64_t* cutoffMs, std::string* err);

// The same against an explicit database and cutoff.
bool readOpencodeDB(const std::string& dbPath, int64_t afterMs, std::vector<store::Event>* events,
                    int64_t* cutoffMs, std::string* err);

// opencode-state.json in the state folder: {"after_ms": N}. Missing or
// unreadable reads as 0.
int64_t loadOpencodeState();
bool saveOpencodeState(int64_t ms, std::string* err);

}  // namespace cli::agent
