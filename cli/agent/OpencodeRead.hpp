#pragma once
// The two readers behind SyncOpencode, one per opencode database schema. Both
// run on a connection the caller opened read-only, inside one read
// transaction, and append what they find to the same list.

#include <cstdint>
#include <string>
#include <vector>

#include "common/Sqlite.hpp"

namespace cli::agent {

// One edit (path set) or prompt (path empty) before it becomes an Event.
struct OpencodeRaw {
  int64_t ms = 0;
  std::string session, dir, path;
};

// opencode 1.x: tables session, message, part. Edits and prompts created
// after `afterMs`; scratch and empty paths dropped. `*cutoffMs` becomes the
// largest of `afterMs` and every kept event's time.
bool readOpencodeV1(const common::Db& db, int64_t afterMs, std::vector<OpencodeRaw>* edits,
                    std::vector<OpencodeRaw>* prompts, int64_t* cutoffMs, std::string* err);

// OpenCode 2: tables session_v2 and session_message (and the 1.x `message`
// table when the database was upgraded, whose rows 2.x copied under the same
// ids: `skipV1Copies` leaves those to readOpencodeV1). Messages created after
// `afterMs`; `*cutoffMs` never passes an assistant message that is still
// being written, so the tool calls it gains later are read on a later run.
bool readOpencodeV2(const common::Db& db, int64_t afterMs, bool skipV1Copies,
                    std::vector<OpencodeRaw>* edits, std::vector<OpencodeRaw>* prompts,
                    int64_t* cutoffMs, std::string* err);

}  // namespace cli::agent
