#include "app/core/store/Database.hpp"

#include <sys/stat.h>

#include "app/core/Log.hpp"
#include "common/Files.hpp"
#include "common/HeartbeatTable.hpp"

namespace app {
namespace {

constexpr const char* kCreateIndexAndMeta =
    "CREATE INDEX IF NOT EXISTS idx_heartbeat_ts ON heartbeat(ts);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr const char* kCreateUntrackedDay =
    "CREATE TABLE IF NOT EXISTS untracked_day ("
    " day TEXT NOT NULL,"
    " app_id TEXT NOT NULL,"
    " app TEXT,"
    " seconds INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (day, app_id)"
    ");";

struct ColumnStep {
  const char* name;
  const char* declaration;
  const char* after;  // run once the column exists (index creation), may be null
};

// Columns added since the first release, in the order older databases got them.
constexpr ColumnStep kColumnSteps[] = {
    {"tool", "tool TEXT", nullptr},
    {"project", "project TEXT", nullptr},
    {"duration_ms", "duration_ms INTEGER", nullptr},
    {"counted", "counted INTEGER NOT NULL DEFAULT 0", nullptr},
    {"site", "site TEXT", nullptr},
    {"site_url", "site_url TEXT", nullptr},
    {"branch", "branch TEXT", nullptr},
    {"agent_active", "agent_active INTEGER NOT NULL DEFAULT 0", nullptr},
    {"project_name", "project_name TEXT", nullptr},
    {"repo", "repo TEXT", nullptr},
    {"synced", "synced INTEGER NOT NULL DEFAULT 0",
     "CREATE INDEX IF NOT EXISTS idx_heartbeat_synced ON heartbeat(synced, id);"},
    {"source", "source TEXT", nullptr},
    {"session", "session TEXT",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_heartbeat_event ON heartbeat(source, session, ts, "
     "title) WHERE source IS NOT NULL;"},
    {"inferred", "inferred INTEGER NOT NULL DEFAULT 0", nullptr},
};

}  // namespace

bool Database::dbOpen(const std::string& dataDir, const std::string& dbPath) {
  std::string ignored;
  common::makeDirs(dataDir, 0755, &ignored);

  std::string err;
  if (!db_.open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) {
    log("error: cannot open db " + dbPath);
    return false;
  }
  db_.setBusyTimeout(kBusyTimeoutMs);
  common::enableWal(db_, kBusyTimeoutMs);
  // Every sample commits, every 2 seconds all day. In WAL mode NORMAL syncs at
  // checkpoints only: a power cut may lose the last seconds of extension but
  // never corrupts the database, and a sample does not wait for the disk.
  db_.exec("PRAGMA synchronous=NORMAL;");
  // A CLI started by a hook may bring the same schema up to date at this very
  // moment. One write transaction, waited for under the busy timeout, puts the
  // two in turn; looking at the columns inside it means a column the other
  // added meanwhile is simply there, and `counted` is filled only by whoever
  // really added it.
  common::Transaction schema(db_);
  bool ok = schema.begin(&err) && db_.exec(common::kCreateHeartbeatTable, &err) &&
            db_.exec(kCreateIndexAndMeta, &err) && db_.exec(kCreateUntrackedDay, &err);
  for (const ColumnStep& step : kColumnSteps) {
    if (!ok) break;
    if (!columnExists(step.name)) {
      ok = db_.exec(std::string("ALTER TABLE heartbeat ADD COLUMN ") + step.declaration, &err);
      // Rows from before `counted` existed count exactly when they were active.
      // Only right after adding the column: later opens must not undo the
      // counting rules applied since.
      if (ok && std::string_view(step.name) == "counted")
        ok = db_.exec("UPDATE heartbeat SET counted = active;", &err);
    }
    if (ok && step.after) ok = db_.exec(step.after, &err);
  }
  // A schema only partly brought up to date would fail the samples' writes
  // one by one, all day, unseen; nothing of it is kept, and the app stops.
  if (!ok || !schema.commit(&err)) {
    log("error: cannot update the schema of db " + dbPath + ": " + err);
    return false;
  }
  return true;
}

bool Database::columnExists(const std::string& name) const {
  return common::hasColumn(db_, "heartbeat", name);
}

std::optional<std::string> Database::dbGetMeta(const std::string& key) const {
  common::Stmt q(db_, "SELECT value FROM meta WHERE key = ?;");
  if (!q.ok()) return std::nullopt;
  q.bind(1, key);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return q.optText(0);
}

void Database::dbSetMeta(const std::string& key, const std::string& value) {
  common::Stmt q(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?);");
  q.bind(1, key).bind(2, value).run();
}

void Database::checkpoint() {
  // A TRUNCATE checkpoint keeps the write lock while it waits for readers to
  // leave the old log, and with the full busy timeout every CLI that wanted to
  // write waited up to 2 s behind it, once a minute: under load some ran out
  // of their own 5 s and failed with "database is locked". Given a short wait
  // it copies what it can, as a passive checkpoint would, and truncates the
  // log on a later minute when no reader is in the way.
  db_.setBusyTimeout(kCheckpointWaitMs);
  db_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  db_.setBusyTimeout(kBusyTimeoutMs);
}

}  // namespace app
