#include "tools/devserver/Store.hpp"

namespace devserver {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS account ("
    " key TEXT PRIMARY KEY, email TEXT NOT NULL, name TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS heartbeat ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account TEXT NOT NULL, device TEXT NOT NULL, row_id INTEGER NOT NULL,"
    " time REAL NOT NULL, duration_ms INTEGER NOT NULL, counted INTEGER NOT NULL,"
    " project TEXT NOT NULL, body TEXT NOT NULL,"
    " UNIQUE(device, row_id));";

}  // namespace

bool Store::open(const std::string& path, std::string* err) {
  std::lock_guard lock(mu_);
  if (!db_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, err))
    return false;
  sqlite3_busy_timeout(db_.get(), 5000);
  return db_.exec(kSchema, err);
}

bool Store::putAccount(const Account& account, std::string* err) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "INSERT OR REPLACE INTO account(key, email, name) VALUES(?, ?, ?)");
  if (!q.bind(1, account.key).bind(2, account.email).bind(3, account.name).run()) {
    *err = q.error();
    return false;
  }
  return true;
}

std::optional<Account> Store::accountByKey(const std::string& key) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "SELECT key, email, name FROM account WHERE key = ?");
  q.bind(1, key);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return Account{q.text(0), q.text(1), q.text(2)};
}

NameResult Store::setName(const std::string& key, const std::string& name) {
  std::lock_guard lock(mu_);
  common::Stmt taken(db_, "SELECT 1 FROM account WHERE name = ? AND key <> ?");
  taken.bind(1, name).bind(2, key);
  if (taken.step() == SQLITE_ROW) return NameResult::taken;
  common::Stmt q(db_, "UPDATE account SET name = ? WHERE key = ?");
  q.bind(1, name).bind(2, key).run();
  return NameResult::ok;
}

bool Store::ingest(const std::string& key, const std::string& device, const nlohmann::json& batch,
                   Ingested* out, std::string* err) {
  Batch read;
  for (const auto& row : batch) checkRow(row, &read);
  return ingest(key, device, read, out, err);
}

bool Store::ingest(const std::string& key, const std::string& device, const Batch& batch,
                   Ingested* out, std::string* err) {
  out->rejected.insert(out->rejected.end(), batch.rejected.begin(), batch.rejected.end());
  std::lock_guard lock(mu_);
  if (!db_.exec("BEGIN", err)) return false;
  common::Stmt insert(db_,
                      "INSERT OR IGNORE INTO heartbeat(account, device, row_id, time, duration_ms,"
                      " counted, project, body) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  for (const Heartbeat& row : batch.rows) {
    insert.reset();
    insert.bind(1, key)
        .bind(2, device)
        .bind(3, row.id)
        .bind(4, row.time)
        .bind(5, row.durationMs)
        .bind(6, row.counted ? 1 : 0)
        .bind(7, row.project)
        .bind(8, row.body);
    if (!insert.run()) {
      *err = insert.error();
      db_.exec("ROLLBACK");
      return false;
    }
    if (db_.changes() > 0)
      ++out->accepted;
    else
      ++out->duplicates;
  }
  return db_.exec("COMMIT", err);
}

Totals Store::totals(const std::string& key, int64_t from, int64_t to) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_,
                 "SELECT coalesce(sum(CASE WHEN project <> '' THEN duration_ms END), 0),"
                 " coalesce(sum(duration_ms), 0)"
                 " FROM heartbeat WHERE account = ? AND counted = 1 AND time >= ? AND time < ?");
  q.bind(1, key).bind(2, from).bind(3, to);
  Totals t;
  if (q.step() == SQLITE_ROW) {
    t.projectSeconds = q.int64(0) / 1000;
    t.allSeconds = q.int64(1) / 1000;
  }
  return t;
}

nlohmann::json Store::heartbeats() {
  std::lock_guard lock(mu_);
  auto list = nlohmann::json::array();
  common::Stmt q(db_, "SELECT account, device, body FROM heartbeat ORDER BY seq");
  while (q.step() == SQLITE_ROW)
    list.push_back({{"key", q.text(0)},
                    {"device", q.text(1)},
                    {"row", nlohmann::json::parse(q.text(2), nullptr, false)}});
  return list;
}

void Store::clearHeartbeats() {
  std::lock_guard lock(mu_);
  db_.exec("DELETE FROM heartbeat");
}

}  // namespace devserver
