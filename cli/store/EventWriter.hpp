#pragma once
// Turns adapter events into heartbeat rows. Re-reading the same history never
// duplicates a row (the partial unique index on source, session, ts, title and
// an upsert), a row's project follows the best current knowledge, and a prompt
// takes the project its session was editing nearest in time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/store/Event.hpp"
#include "cli/store/Project.hpp"

namespace cli::store {

class DB;

// Events per transaction: small enough that the app's sampler never waits long.
inline constexpr size_t kEventBatch = 500;

// Writes `events` in order, kEventBatch per transaction. Returns how many
// events inserted a row or changed one. On failure `err` is set (it is cleared
// on entry), the failing batch is rolled back and the count covers the
// batches committed before it.
int InsertEvents(DB& db, const std::vector<Event>& events, std::string* err);

// The same for `count` events made in order by `make(i, &event)`, one batch at
// a time, over the events of the batch before: a large backfill never holds
// all of its events as Events.
int InsertEvents(DB& db, size_t count, const std::function<void(size_t, Event*)>& make,
                 std::string* err);

// The event's project: the edited file's folder, else the folder the agent
// runs in (by its name as a last resort, but never the home directory). The
// adapter's branch wins unless it is empty or "HEAD".
ProjectInfo resolveEventProject(const Event& event);

// Gives each unattributed prompt (empty title) of the session the project of
// the session's nearest attributed edit, the earlier one on a tie; marks it
// inferred and queues it for upload again. Runs inside the caller's transaction.
// `*settled`, when given, tells whether every prompt of the session has its project now.
bool attributePromptsBySession(DB& db, const std::string& source, const std::string& session,
                               std::string* err, bool* settled = nullptr);

// Attribution decided at upload time; NULL for an empty name or repo. Leaves
// `synced` alone: the row is being uploaded right now.
bool SetRowProject(DB& db, int64_t id, const std::string& name, const std::string& repo,
                   std::string* err);

}  // namespace cli::store
