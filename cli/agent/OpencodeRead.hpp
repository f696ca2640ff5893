#pragma once
// The two readers behind SyncOpencode, one per opencode database schema. Both
// run on a connection the caller opened read-only, inside one read
// transaction, and add what they find to the same OpencodeFinds.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Sqlite.hpp"

namespace cli::agent {

// The session an edit or prompt belongs to, and the folder it ran in.
struct OpencodeSession {
  std::string id, dir;
};

// One edit (path set) or prompt (path empty) before it becomes an Event.
struct OpencodeRaw {
  int64_t ms = 0;
  uint32_t session = 0;  // index into OpencodeFinds::sessions
  std::string path;
};

// Edits and prompts, each naming its session by index: a backfill finds a
// hundred thousand of them in a few hundred sessions, and a copy of the
// session's id and folder in each would be most of their memory. They are
// kept in deques, which grow without moving what they hold (a vector's
// copies would touch twice the memory, each new page a fault), and which
// keep every element where it is for the pointers that order them.
struct OpencodeFinds {
  std::vector<OpencodeSession> sessions;
  std::deque<OpencodeRaw> edits, prompts;

  // The index of this session and folder, added on first use.
  uint32_t session(std::string_view id, std::string_view dir);

 private:
  std::unordered_map<std::string, uint32_t> known_;  // id NUL dir -> index
};

// opencode 1.x: tables session, message, part. Edits and prompts created
// after `afterMs`; scratch and empty paths dropped. `*cutoffMs` becomes the
// largest of `afterMs` and every kept event's time.
bool readOpencodeV1(const common::Db& db, int64_t afterMs, OpencodeFinds* finds, int64_t* cutoffMs,
                    std::string* err);

// OpenCode 2: tables session_v2 and session_message (and the 1.x `message`
// table when the database was upgraded, whose rows 2.x copied under the same
// ids: `skipV1Copies` leaves those to readOpencodeV1). Messages created after
// `afterMs`; `*cutoffMs` never passes an assistant message that is still
// being written, so the tool calls it gains later are read on a later run.
bool readOpencodeV2(const common::Db& db, int64_t afterMs, bool skipV1Copies, OpencodeFinds* finds,
                    int64_t* cutoffMs, std::string* err);

}  // namespace cli::agent
