#pragma once
// The offsets files in the state folder (claude-offsets.json, and one per
// other agent that keeps its sessions in files): for each file ever read, the
// byte offset up to which it has been read. Entries are never removed.

#include <cstdint>
#include <map>
#include <string>

namespace cli::agent {

using Offsets = std::map<std::string, int64_t>;

// A missing, unreadable or malformed file gives an empty map; members whose
// value is not an integer are left out.
Offsets LoadOffsets();

// Two-space indentation, keys sorted, no final line break, mode 0644. The file
// is replaced whole, so a concurrent reader never sees half of it.
bool SaveOffsets(const Offsets& offsets, std::string* err);

// The same for another agent's file in the state folder ("codex-offsets.json").
Offsets LoadOffsetsNamed(const std::string& fileName);
bool SaveOffsetsNamed(const std::string& fileName, const Offsets& offsets, std::string* err);

// The same against an explicit file, for the two above and their tests.
Offsets loadOffsetsFrom(const std::string& path);
bool saveOffsetsTo(const std::string& path, const Offsets& offsets, std::string* err);

}  // namespace cli::agent
