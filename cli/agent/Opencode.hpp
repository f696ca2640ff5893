#pragma once
// opencode keeps its sessions in a SQLite database of its own (opencode 1.x
// and OpenCode 2 in other tables of the same file). This reads the file edits
// and the user's prompts recorded there after the saved cutoff times,
// read-only, while opencode may be writing.

#include <cstdint>
#include <string>
#include <vector>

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

// The saved cutoffs, one per schema, in Unix milliseconds: only rows created
// strictly later are read. A database upgraded from opencode 1.x to 2.x holds
// both, and each line goes on from its own.
struct OpencodeCutoffs {
  int64_t v1Ms = 0;  // opencode 1.x tables
  int64_t v2Ms = 0;  // OpenCode 2 tables
  bool operator==(const OpencodeCutoffs&) const = default;
};

// False only when the database plainly holds nothing created after the
// cutoffs, from a look at its time columns: the cheap test of a run with
// nothing to do, before any row is parsed. Anything doubtful (no such file,
// not SQLite, locked, tables of neither line) is true, for the reader to
// report.
bool opencodeMayHaveNew(const std::string& dbPath, const OpencodeCutoffs& after);

// opencode-state.json in the state folder: {"after_ms": N, "v2_after_ms": M}.
// Missing or unreadable reads as 0.
OpencodeCutoffs loadOpencodeState();
bool saveOpencodeState(const OpencodeCutoffs& cutoffs, std::string* err);

}  // namespace cli::agent
