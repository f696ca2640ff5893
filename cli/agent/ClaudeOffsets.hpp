#pragma once
// claude-offsets.json in the state folder: for each transcript ever read, the
// byte offset up to which it has been read. Entries are never removed. Other
// agents whose session files are appended to keep files of the same shape.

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

// The same for another agent's offsets file in the state folder (NAME.json).
Offsets LoadAgentOffsets(const std::string& name);
bool SaveAgentOffsets(const std::string& name, const Offsets& offsets, std::string* err);

// The same against an explicit file, for the two above and their tests.
Offsets loadOffsetsFrom(const std::string& path);
bool saveOffsetsTo(const std::string& path, const Offsets& offsets, std::string* err);

}  // namespace cli::agent
