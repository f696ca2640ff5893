#include "cli/store/DB.hpp"

#include <algorithm>
#include <vector>

#include "cli/store/Migrate.hpp"
#include "cli/store/Paths.hpp"
#include "common/HeartbeatTable.hpp"

namespace cli::store {
namespace {

struct Column {
  const char* name;
  const char* declaration;
};

constexpr Column kEventColumns[] = {
    {"project_name", "TEXT"},
    {"repo", "TEXT"},
    {"site", "TEXT"},
    {"site_url", "TEXT"},
    {"synced", "INTEGER NOT NULL DEFAULT 0"},
    {"source", "TEXT"},
    {"session", "TEXT"},
    {"inferred", "INTEGER NOT NULL DEFAULT 0"},
};

}  // namespace

// A connection of the CLI is used by one thread only, so SQLite's own mutexes
// are pure cost: a tenth of a backfill's time went to them.
constexpr int kOneThread = SQLITE_OPEN_NOMUTEX;

std::unique_ptr<DB> DB::Open(std::string* err) {
  std::string path = DBPath(err);
  if (path.empty()) return nullptr;
  return OpenAt(path, err);
}

std::unique_ptr<DB> DB::OpenAt(const std::string& path, std::string* err) {
  auto db = std::make_unique<DB>();
  // SQLITE_OPEN_READONLY never creates the file, like the "mode=ro" URI.
  if (!db->conn_.open(path, SQLITE_OPEN_READONLY | kOneThread, err)) return nullptr;
  db->conn_.setBusyTimeout(2000);
  return db;
}

std::unique_ptr<DB> DB::OpenRW(std::ostream& diag, std::string* err) {
  std::string path = DBPath(err);
  if (path.empty()) return nullptr;
  return OpenRWAt(path, diag, err);
}

std::unique_ptr<DB> DB::OpenRWAt(const std::string& path, std::ostream& diag, std::string* err) {
  auto db = std::make_unique<DB>();
  if (!db->conn_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kOneThread, err))
    return nullptr;
  db->conn_.setBusyTimeout(5000);
  // Waits out the busy timeout like every other statement: the app may hold the
  // write lock for a moment.
  // In WAL mode NORMAL syncs at checkpoints rather than at every commit: a
  // power cut may lose the last transactions, never the database.
  if (!common::enableWal(db->conn_, 5000, err) ||
      !db->conn_.exec("PRAGMA synchronous=NORMAL", err) || !db->ensureEventSchema(err)) {
    db->Close();
    return nullptr;
  }
  std::string migrateErr;
  int moved = MigrateAttribution(*db, &migrateErr);
  if (!migrateErr.empty())
    diag << "attribution migration: " << migrateErr << "\n";
  else if (moved > 0)
    diag << "attribution migration: " << moved
         << " agent heartbeats re-attributed under the current rule\n";
  return db;
}

namespace {

constexpr const char* kEventIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_heartbeat_event ON heartbeat(source, session, ts, "
    "title) "
    "WHERE source IS NOT NULL";

bool present(const std::vector<std::string>& columns, const char* name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

bool hasEveryEventColumn(const std::vector<std::string>& columns) {
  for (const Column& c : kEventColumns)
    if (!present(columns, c.name)) return false;
  return true;
}

// True when the event index is there and its old form is gone.
bool indexesCurrent(common::Db& conn) {
  common::Stmt q(
      conn,
      "SELECT count(*) = 1 AND max(name) = 'idx_heartbeat_event' FROM sqlite_master "
      "WHERE type = 'index' AND name IN ('idx_heartbeat_event', 'idx_heartbeat_event2')");
  return q.ok() && q.step() == SQLITE_ROW && q.int64(0) == 1;
}

}  // namespace

bool DB::ensureEventSchema(std::string* err) {
  // Nearly every open finds the schema current: two reads, no write lock.
  if (hasEveryEventColumn(common::columnNames(conn_, "heartbeat")) && indexesCurrent(conn_))
    return true;

  // Hooks that start together after an upgrade all find a column missing. One
  // write transaction, taken under the busy timeout, makes them add it in turn;
  // each looks again inside it, so a column another process added meanwhile is
  // simply there.
  common::Transaction tx(conn_);
  if (!tx.begin(err)) return false;
  bool ok = conn_.exec(common::kCreateHeartbeatTable, err);
  if (ok) {
    const std::vector<std::string> columns = common::columnNames(conn_, "heartbeat");
    for (const Column& c : kEventColumns) {
      if (present(columns, c.name)) continue;
      ok = conn_.exec(
          std::string("ALTER TABLE heartbeat ADD COLUMN ") + c.name + " " + c.declaration, err);
      if (!ok) break;
    }
  }
  return ok && conn_.exec("DROP INDEX IF EXISTS idx_heartbeat_event2", err) &&
         conn_.exec(kEventIndex, err) && tx.commit(err);
}

bool DB::hasColumn(const std::string& name) const {
  return common::hasColumn(conn_, "heartbeat", name);
}

common::Stmt* DB::cached(const char* sql, std::string* err) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    auto stmt = std::make_unique<common::Stmt>(conn_, sql);
    if (!stmt->ok()) {
      if (err) *err = stmt->error();
      return nullptr;
    }
    it = statements_.emplace(sql, std::move(stmt)).first;
  }
  it->second->reset();
  return it->second.get();
}

}  // namespace cli::store
