#include "server/SqliteStorage.hpp"

#include <signal.h>

#include <chrono>
#include <optional>

#include "server/Migrations.hpp"

namespace server {
namespace {

constexpr const char* kUserColumns = "id, email, password_hash, display_name, time_zone";

User readUser(common::Stmt& q, int first = 0) {
  return User{q.int64(first), q.text(first + 1), q.text(first + 2), q.text(first + 3),
              q.text(first + 4)};
}

bool migrate(common::Db& db, std::string* err) {
  if (!db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", err))
    return false;
  int64_t version = 0;
  {
    common::Stmt q(db, "SELECT coalesce(max(version), 0) FROM schema_version");
    if (q.step() == SQLITE_ROW) version = q.int64(0);
  }
  std::vector<std::string> steps = migrations(Dialect::sqlite);
  for (size_t i = static_cast<size_t>(version); i < steps.size(); ++i) {
    if (!db.exec("BEGIN", err)) return false;
    common::Stmt mark(db, "INSERT INTO schema_version(version) VALUES(?)");
    if (!db.exec(steps[i], err) || !mark.bind(1, static_cast<int64_t>(i + 1)).run()) {
      if (err && err->empty()) *err = mark.error();
      db.exec("ROLLBACK");
      return false;
    }
    if (!db.exec("COMMIT", err)) return false;
  }
  return true;
}

}  // namespace

bool SqliteStorage::open(const std::string& path, std::string* err) {
  std::lock_guard lock(mu_);
  if (!db_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, err))
    return false;
  sqlite3_busy_timeout(db_.get(), 5000);
  if (path != ":memory:" && !common::enableWal(db_, 5000, err)) return false;
  if (!db_.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", err) || !migrate(db_, err))
    return false;
  if (path != ":memory:") {
    db_.exec("PRAGMA wal_autocheckpoint = 0");
    // The store opens before the server blocks its stop signals for every
    // thread it starts; this thread must never be the one a SIGTERM lands on.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    checkpointer_ = std::thread(&SqliteStorage::checkpointLoop, this, path);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  return true;
}

SqliteStorage::~SqliteStorage() {
  {
    std::lock_guard lock(checkpointMu_);
    stopping_ = true;
  }
  checkpointWake_.notify_all();
  // The last connection to close copies what is left and removes the log.
  if (checkpointer_.joinable()) checkpointer_.join();
}

void SqliteStorage::checkpointLoop(std::string path) {
  common::Db db;
  if (!db.open(path, SQLITE_OPEN_READWRITE, nullptr)) return;
  std::unique_lock lock(checkpointMu_);
  while (!checkpointWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
    lock.unlock();
    // PASSIVE never waits for the writer or for readers: uploads go on
    // appending while it copies what is already committed.
    db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    lock.lock();
  }
}

Outcome SqliteStorage::createUser(const std::string& email, const std::string& passwordHash,
                                  int64_t* id) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_,
                 "INSERT INTO users(email, password_hash) VALUES(?, ?) ON CONFLICT DO NOTHING");
  if (!q.bind(1, email).bind(2, passwordHash).run()) return Outcome::failed;
  if (db_.changes() == 0) return Outcome::taken;
  *id = db_.lastInsertRowid();
  return Outcome::ok;
}

std::optional<User> SqliteStorage::userById(int64_t id) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
  q.bind(1, id);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return readUser(q);
}

std::optional<User> SqliteStorage::userByEmail(const std::string& email) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?");
  q.bind(1, email);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return readUser(q);
}

bool SqliteStorage::setEmail(int64_t user, const std::string& email) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "UPDATE users SET email = ? WHERE id = ?");
  return q.bind(1, email).bind(2, user).run();
}

Outcome SqliteStorage::setName(int64_t user, const std::string& name) {
  std::lock_guard lock(mu_);
  common::Stmt taken(db_, "SELECT 1 FROM users WHERE display_name = ? AND id <> ?");
  taken.bind(1, name).bind(2, user);
  if (!name.empty() && taken.step() == SQLITE_ROW) return Outcome::taken;
  common::Stmt q(db_, "UPDATE users SET display_name = ? WHERE id = ?");
  return q.bind(1, name).bind(2, user).run() ? Outcome::ok : Outcome::failed;
}

bool SqliteStorage::setTimeZone(int64_t user, const std::string& zone) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "UPDATE users SET time_zone = ? WHERE id = ?");
  return q.bind(1, zone).bind(2, user).run();
}

bool SqliteStorage::addKey(int64_t user, const std::string& hash, const std::string& hint,
                           int64_t now) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "INSERT INTO api_keys(user_id, hash, hint, created) VALUES(?, ?, ?, ?)");
  return q.bind(1, user).bind(2, hash).bind(3, hint).bind(4, now).run();
}

std::vector<KeyInfo> SqliteStorage::keys(int64_t user) {
  std::lock_guard lock(mu_);
  std::vector<KeyInfo> out;
  common::Stmt q(
      db_, "SELECT id, hint, created, device_name FROM api_keys WHERE user_id = ? ORDER BY id");
  q.bind(1, user);
  while (q.step() == SQLITE_ROW) out.push_back({q.int64(0), q.text(1), q.int64(2), q.text(3)});
  return out;
}

bool SqliteStorage::revokeKey(int64_t user, int64_t keyId) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "DELETE FROM api_keys WHERE id = ? AND user_id = ?");
  return q.bind(1, keyId).bind(2, user).run() && db_.changes() > 0;
}

std::optional<Caller> SqliteStorage::callerByKey(const std::string& hash) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_,
                 "SELECT k.id, u.id, u.email, u.password_hash, u.display_name, u.time_zone"
                 " FROM api_keys k JOIN users u ON u.id = k.user_id WHERE k.hash = ?");
  q.bind(1, hash);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return Caller{readUser(q, 1), q.int64(0)};
}

bool SqliteStorage::addSession(const std::string& hash, const Session& s) {
  std::lock_guard lock(mu_);
  // Expired sessions go whenever a new one comes, so the table stays small.
  common::Stmt old(db_, "DELETE FROM sessions WHERE expires <= ?");
  old.bind(1, s.expires - 2 * 365 * 86400).run();
  common::Stmt q(db_, "INSERT INTO sessions(hash, user_id, csrf, expires) VALUES(?, ?, ?, ?)");
  return q.bind(1, hash).bind(2, s.userId).bind(3, s.csrf).bind(4, s.expires).run();
}

std::optional<Session> SqliteStorage::session(const std::string& hash, int64_t now) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "SELECT user_id, csrf, expires FROM sessions WHERE hash = ? AND expires > ?");
  q.bind(1, hash).bind(2, now);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return Session{q.int64(0), q.text(1), q.int64(2)};
}

void SqliteStorage::dropSession(const std::string& hash) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "DELETE FROM sessions WHERE hash = ?");
  q.bind(1, hash).run();
}

bool SqliteStorage::ingest(const Caller& caller, const std::string& device, const Batch& batch,
                           Ingested* out, std::string* err) {
  out->rejected.insert(out->rejected.end(), batch.rejected.begin(), batch.rejected.end());
  std::lock_guard lock(mu_);
  if (!db_.exec("BEGIN", err)) return false;
  // A statement run costs more than the row it stores, so full chunks go in
  // one statement each; the rest one by one. ON CONFLICT DO NOTHING makes
  // changes() the chunk's new rows, and the others its duplicates.
  constexpr size_t kChunk = 32;
  auto sql = [](size_t rows) {
    std::string text =
        "INSERT INTO heartbeats(user_id, key_id, device, row_id, time, duration_ms,"
        " counted, agent_active, entity, project, branch, site, tool, body) VALUES";
    for (size_t i = 0; i < rows; ++i)
      text += i ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    return text + " ON CONFLICT DO NOTHING";
  };
  std::optional<common::Stmt> chunk, single;
  const std::vector<Heartbeat>& rows = batch.rows;
  for (size_t at = 0; at < rows.size();) {
    const size_t n = rows.size() - at >= kChunk ? kChunk : 1;
    std::optional<common::Stmt>& insert = n == 1 ? single : chunk;
    if (!insert) insert.emplace(db_, sql(n));
    insert->reset();
    for (size_t r = 0; r < n; ++r) {
      const Heartbeat& row = rows[at + r];
      const int base = static_cast<int>(r) * 14;
      insert->bind(base + 1, caller.user.id)
          .bind(base + 2, caller.keyId)
          .bind(base + 3, device)
          .bind(base + 4, row.id)
          .bind(base + 5, row.time)
          .bind(base + 6, row.durationMs)
          .bind(base + 7, row.counted ? 1 : 0)
          .bind(base + 8, row.agentActive ? 1 : 0)
          .bindStatic(base + 9, row.entity)
          .bindStatic(base + 10, row.project)
          .bindStatic(base + 11, row.branch)
          .bindStatic(base + 12, row.site)
          .bindStatic(base + 13, row.tool)
          .bindStatic(base + 14, row.body);
    }
    if (!insert->run()) {
      *err = insert->error();
      db_.exec("ROLLBACK");
      return false;
    }
    const int added = db_.changes();
    out->accepted += added;
    out->duplicates += static_cast<int>(n) - added;
    at += n;
  }
  return db_.exec("COMMIT", err);
}

std::vector<StoredRow> SqliteStorage::rows(int64_t user, double from, double to) {
  std::lock_guard lock(mu_);
  std::vector<StoredRow> out;
  common::Stmt q(db_,
                 "SELECT time, duration_ms, counted, project, site, tool, entity, branch,"
                 " agent_active, CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body"
                 " ELSE '' END FROM heartbeats"
                 " WHERE user_id = ? AND time >= ? AND time < ? ORDER BY time, seq");
  q.bind(1, user).bind(2, from).bind(3, to);
  while (q.step() == SQLITE_ROW)
    out.push_back({q.real(0), q.int64(1), q.int64(2) == 1, q.text(3), q.text(4), q.text(5),
                   q.text(6), q.text(7), q.int64(8) == 1, q.text(9)});
  return out;
}

std::optional<int64_t> SqliteStorage::localUser() {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "SELECT id FROM users WHERE is_local = 1");
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return q.int64(0);
}

std::optional<int64_t> SqliteStorage::makeLocalUser() {
  std::lock_guard lock(mu_);
  common::Stmt add(db_, "INSERT INTO users(email, is_local) VALUES('', 1) ON CONFLICT DO NOTHING");
  if (!add.run()) return std::nullopt;
  common::Stmt q(db_, "SELECT id FROM users WHERE is_local = 1");
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return q.int64(0);
}

bool SqliteStorage::replaceDeviceKey(int64_t user, const std::string& device,
                                     const std::string& deviceName, const std::string& hash,
                                     const std::string& hint, int64_t now) {
  if (device.empty()) return false;
  std::lock_guard lock(mu_);
  // The device's one key changes in place: the old secret is gone the moment
  // the new one is there.
  common::Stmt q(db_,
                 "INSERT INTO api_keys(user_id, hash, hint, created, device, device_name)"
                 " VALUES(?, ?, ?, ?, ?, ?)"
                 " ON CONFLICT (user_id, device) WHERE device <> '' DO UPDATE SET"
                 " hash = excluded.hash, hint = excluded.hint, created = excluded.created,"
                 " device_name = excluded.device_name");
  return q.bind(1, user)
      .bind(2, hash)
      .bind(3, hint)
      .bind(4, now)
      .bind(5, device)
      .bind(6, deviceName)
      .run();
}

Outcome SqliteStorage::setLogIn(int64_t user, const std::string& email,
                                const std::string& passwordHash) {
  std::lock_guard lock(mu_);
  common::Stmt taken(db_, "SELECT 1 FROM users WHERE email = ? AND id <> ?");
  taken.bind(1, email).bind(2, user);
  if (taken.step() == SQLITE_ROW) return Outcome::taken;
  common::Stmt q(db_, "UPDATE users SET email = ?, password_hash = ? WHERE id = ?");
  return q.bind(1, email).bind(2, passwordHash).bind(3, user).run() && db_.changes() == 1
             ? Outcome::ok
             : Outcome::failed;
}

bool SqliteStorage::addLoginToken(const std::string& hash, int64_t user, int64_t expires) {
  std::lock_guard lock(mu_);
  // Links live a minute; whatever is left of the old ones goes with each new one.
  common::Stmt old(db_, "DELETE FROM login_tokens WHERE expires < ?");
  old.bind(1, expires - 86400).run();
  common::Stmt q(db_, "INSERT INTO login_tokens(hash, user_id, expires) VALUES(?, ?, ?)");
  return q.bind(1, hash).bind(2, user).bind(3, expires).run();
}

std::optional<int64_t> SqliteStorage::takeLoginToken(const std::string& hash, int64_t now) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "DELETE FROM login_tokens WHERE hash = ? RETURNING user_id, expires");
  q.bind(1, hash);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  int64_t user = q.int64(0), expires = q.int64(1);
  q.step();  // finishes the delete
  if (expires <= now) return std::nullopt;
  return user;
}

nlohmann::json SqliteStorage::heartbeats() {
  std::lock_guard lock(mu_);
  auto list = nlohmann::json::array();
  common::Stmt q(db_,
                 "SELECT coalesce(k.hash, ''), h.device, h.body FROM heartbeats h"
                 " LEFT JOIN api_keys k ON k.id = h.key_id ORDER BY h.seq");
  while (q.step() == SQLITE_ROW)
    list.push_back({{"key_hash", q.text(0)},
                    {"device", q.text(1)},
                    {"row", nlohmann::json::parse(q.text(2), nullptr, false)}});
  return list;
}

void SqliteStorage::clearHeartbeats() {
  std::lock_guard lock(mu_);
  db_.exec("DELETE FROM heartbeats");
}

}  // namespace server
