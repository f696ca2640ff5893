#pragma once
// Per-key rate limit shared by `beat` and the Claude Code hook: one recorded
// event per key every 60 seconds, unless the entity (the folder) changed. The
// state is one small JSON file per key in the state directory, named from the
// key's SHA-1; two keys whose digests share the first four bytes share a file.
// Everything here fails open: a missing, unreadable or corrupt file means send.

#include <cstdint>
#include <string>

namespace cli::agent {

inline constexpr int64_t kRateWindowSecs = 60;

// True when forced, when the key's last send is 60 seconds old or more, when
// `entity` is set and differs from the last one, or when the state is unusable.
// `now` is Unix seconds.
bool ShouldSend(const std::string& key, const std::string& entity, bool force, int64_t now);

// Records a send at `now` (Unix seconds). A failed write is ignored: the next
// event then simply sends again.
void MarkSent(const std::string& key, const std::string& entity, int64_t now);

// state/beat-XXXXXXXX.json, XXXXXXXX the first four bytes of SHA-1(key) in
// lower-case hex. Creates the state directory; "" (with `err`) when it cannot.
std::string rateFile(const std::string& key, std::string* err);

}  // namespace cli::agent
