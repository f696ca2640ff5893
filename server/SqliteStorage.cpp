#include "server/SqliteStorage.hpp"

#include <ctime>
#include <optional>

#include "server/Migrations.hpp"

namespace server {
namespace {

constexpr const char* kUserColumns = "id, email, password_hash, display_name, time_zone";

// The one row `q` finds: read by `read`, nothing at SQLITE_DONE, or a failure.
template <class F>
auto single(common::Stmt& q, F read) -> Found<decltype(read(q))> {
  switch (q.step()) {
    case SQLITE_ROW:
      return read(q);
    case SQLITE_DONE:
      return {};
    default:
      return Found<decltype(read(q))>::failure();
  }
}

// Every row `q` finds, read by `read`, or a failure when a step broke.
template <class F>
auto every(common::Stmt& q, F read) -> Found<std::vector<decltype(read(q))>> {
  std::vector<decltype(read(q))> out;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out.push_back(read(q));
  if (rc != SQLITE_DONE) return Found<std::vector<decltype(read(q))>>::failure();
  return out;
}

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

bool SqliteStorage::open(const std::string& path, std::string* err, int64_t logLimit) {
  std::lock_guard lock(mu_);
  path_ = path;
  if (!db_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, err))
    return false;
  sqlite3_busy_timeout(db_.get(), 5000);
  if (path != ":memory:" && !common::enableWal(db_, 5000, err)) return false;
  if (!db_.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", err) || !migrate(db_, err))
    return false;
  if (path != ":memory:") {
    // Commits never copy the log back themselves: that copy (and its disk
    // syncs) would run inside the upload that crosses the threshold, while
    // every other upload waits.
    db_.exec("PRAGMA wal_autocheckpoint = 0");
    log_ = std::make_unique<SqliteLog>(path, mu_, db_, logLimit);
  }
  writer_ = std::make_unique<SqliteWriter>(mu_, db_, log_.get());
  return true;
}

SqliteStorage::~SqliteStorage() = default;

SqliteStorage::Reader::Reader(SqliteStorage& store) : store_(store) {
  if (store_.path_ == ":memory:") {
    writing_ = std::unique_lock(store_.mu_);
    db_ = &store_.db_;
    return;
  }
  {
    std::lock_guard lock(store_.readersMu_);
    if (!store_.readers_.empty()) {
      own_ = std::move(store_.readers_.back());
      store_.readers_.pop_back();
    }
  }
  if (!own_) {
    own_ = std::make_unique<common::Db>();
    if (own_->open(store_.path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr))
      sqlite3_busy_timeout(own_->get(), 5000);
  }
  db_ = own_.get();
}

SqliteStorage::Reader::~Reader() {
  if (!own_ || !own_->isOpen()) return;
  std::lock_guard lock(store_.readersMu_);
  store_.readers_.push_back(std::move(own_));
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

Found<User> SqliteStorage::userById(int64_t id) {
  Reader reader(*this);
  common::Stmt q(reader.db(), std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
  q.bind(1, id);
  return single(q, [](common::Stmt& r) { return readUser(r); });
}

Found<User> SqliteStorage::userByEmail(const std::string& email) {
  Reader reader(*this);
  common::Stmt q(reader.db(),
                 std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?");
  q.bind(1, email);
  return single(q, [](common::Stmt& r) { return readUser(r); });
}

bool SqliteStorage::setEmail(int64_t user, const std::string& email) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "UPDATE users SET email = ? WHERE id = ?");
  return q.bind(1, email).bind(2, user).run();
}

Outcome SqliteStorage::setName(int64_t user, const std::string& name) {
  std::lock_guard lock(mu_);
  if (!name.empty()) {
    common::Stmt taken(db_, "SELECT 1 FROM users WHERE display_name = ? AND id <> ?");
    int rc = taken.bind(1, name).bind(2, user).step();
    if (rc == SQLITE_ROW) return Outcome::taken;
    if (rc != SQLITE_DONE) return Outcome::failed;
  }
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

Found<std::vector<KeyInfo>> SqliteStorage::keys(int64_t user) {
  Reader reader(*this);
  common::Stmt q(
      reader.db(),
      "SELECT id, hint, created, device_name FROM api_keys WHERE user_id = ? ORDER BY id");
  q.bind(1, user);
  return every(q, [](common::Stmt& r) {
    return KeyInfo{r.int64(0), r.text(1), r.int64(2), r.text(3)};
  });
}

Outcome SqliteStorage::revokeKey(int64_t user, int64_t keyId) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "DELETE FROM api_keys WHERE id = ? AND user_id = ?");
  if (!q.bind(1, keyId).bind(2, user).run()) return Outcome::failed;
  return db_.changes() > 0 ? Outcome::ok : Outcome::missing;
}

Found<Caller> SqliteStorage::callerByKey(const std::string& hash) {
  Reader reader(*this);
  common::Stmt q(reader.db(),
                 "SELECT k.id, u.id, u.email, u.password_hash, u.display_name, u.time_zone"
                 " FROM api_keys k JOIN users u ON u.id = k.user_id WHERE k.hash = ?");
  q.bind(1, hash);
  return single(q, [](common::Stmt& r) { return Caller{readUser(r, 1), r.int64(0)}; });
}

bool SqliteStorage::addSession(const std::string& hash, const Session& s) {
  std::lock_guard lock(mu_);
  // Expired sessions go whenever a new one comes, so the table stays small.
  common::Stmt old(db_, "DELETE FROM sessions WHERE expires <= ?");
  old.bind(1, s.expires - 2 * 365 * 86400).run();
  common::Stmt q(db_, "INSERT INTO sessions(hash, user_id, csrf, expires) VALUES(?, ?, ?, ?)");
  return q.bind(1, hash).bind(2, s.userId).bind(3, s.csrf).bind(4, s.expires).run();
}

Found<Session> SqliteStorage::session(const std::string& hash, int64_t now) {
  Reader reader(*this);
  common::Stmt q(reader.db(),
                 "SELECT user_id, csrf, expires FROM sessions WHERE hash = ? AND expires > ?");
  q.bind(1, hash).bind(2, now);
  return single(q, [](common::Stmt& r) { return Session{r.int64(0), r.text(1), r.int64(2)}; });
}

void SqliteStorage::dropSession(const std::string& hash) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "DELETE FROM sessions WHERE hash = ?");
  q.bind(1, hash).run();
}

Outcome SqliteStorage::addInvite(const Invite& invite) {
  std::lock_guard lock(mu_);
  common::Stmt old(db_, "DELETE FROM invites WHERE expires <= ?");
  old.bind(1, static_cast<int64_t>(std::time(nullptr))).run();
  common::Stmt q(db_, "INSERT INTO invites(hash, created_by, expires) VALUES(?, ?, ?)");
  return storedOr(q.bind(1, invite.hash).bind(2, invite.createdBy).bind(3, invite.expires).run());
}

Found<Invite> SqliteStorage::invite(const std::string& hash, int64_t now) {
  Reader reader(*this);
  common::Stmt q(reader.db(),
                 "SELECT created_by, expires FROM invites WHERE hash = ? AND expires > ?");
  q.bind(1, hash).bind(2, now);
  return single(q, [&](common::Stmt& r) { return Invite{hash, r.int64(0), r.int64(1)}; });
}

Found<Invite> SqliteStorage::takeInvite(const std::string& hash, int64_t now) {
  std::lock_guard lock(mu_);
  common::Stmt q(
      db_, "DELETE FROM invites WHERE hash = ? AND expires > ? RETURNING created_by, expires");
  q.bind(1, hash).bind(2, now);
  Found<Invite> taken = single(q, [&](common::Stmt& r) {
    return Invite{hash, r.int64(0), r.int64(1)};
  });
  // RETURNING hands out the row before the statement has finished deleting it.
  if (taken && q.step() != SQLITE_DONE) return Found<Invite>::failure();
  return taken;
}

bool SqliteStorage::ingest(const Caller& caller, const std::string& device, const Batch& batch,
                           Ingested* out, std::string* err) {
  out->rejected.insert(out->rejected.end(), batch.rejected.begin(), batch.rejected.end());
  if (batch.rows.empty()) return true;
  return writer_->ingest(caller, device, batch, out, err);
}

namespace {

void assignText(std::string& to, sqlite3_stmt* q, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, column));
  to.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(q, column)));
}

}  // namespace

bool SqliteStorage::scanRows(int64_t user, double from, double to, const RowVisitor& visit) {
  Reader reader(*this);
  common::Stmt q(reader.db(),
                 "SELECT time, duration_ms, counted, project, site, tool, entity, branch,"
                 " agent_active, CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body"
                 " ELSE '' END FROM heartbeats"
                 " WHERE user_id = ? AND time >= ? AND time < ? ORDER BY time, seq");
  if (!q.ok()) return false;
  q.bind(1, user).bind(2, from).bind(3, to);
  StoredRow row;  // one row's buffers, reused
  int rc = 0;
  while ((rc = q.step()) == SQLITE_ROW) {
    sqlite3_stmt* st = q.get();
    row.time = sqlite3_column_double(st, 0);
    row.durationMs = sqlite3_column_int64(st, 1);
    row.counted = sqlite3_column_int64(st, 2) == 1;
    assignText(row.project, st, 3);
    assignText(row.site, st, 4);
    assignText(row.tool, st, 5);
    assignText(row.entity, st, 6);
    assignText(row.branch, st, 7);
    row.agentActive = sqlite3_column_int64(st, 8) == 1;
    assignText(row.body, st, 9);
    visit(row);
  }
  return rc == SQLITE_DONE;
}

Found<int64_t> SqliteStorage::localUser() {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "SELECT id FROM users WHERE is_local = 1");
  return single(q, [](common::Stmt& r) { return r.int64(0); });
}

Found<int64_t> SqliteStorage::makeLocalUser() {
  std::lock_guard lock(mu_);
  common::Stmt add(db_, "INSERT INTO users(email, is_local) VALUES('', 1) ON CONFLICT DO NOTHING");
  if (!add.run()) return Found<int64_t>::failure();
  common::Stmt q(db_, "SELECT id FROM users WHERE is_local = 1");
  Found<int64_t> id = single(q, [](common::Stmt& r) { return r.int64(0); });
  return id ? id : Found<int64_t>::failure();  // it was there or made just now
}

Outcome SqliteStorage::replaceDeviceKey(int64_t user, const std::string& device,
                                        const std::string& deviceName, const std::string& hash,
                                        const std::string& hint, int64_t now) {
  if (device.empty()) return Outcome::missing;
  std::lock_guard lock(mu_);
  // The device's one key changes in place: the old secret is gone the moment
  // the new one is there.
  common::Stmt q(db_,
                 "INSERT INTO api_keys(user_id, hash, hint, created, device, device_name)"
                 " VALUES(?, ?, ?, ?, ?, ?)"
                 " ON CONFLICT (user_id, device) WHERE device <> '' DO UPDATE SET"
                 " hash = excluded.hash, hint = excluded.hint, created = excluded.created,"
                 " device_name = excluded.device_name");
  return storedOr(q.bind(1, user)
                      .bind(2, hash)
                      .bind(3, hint)
                      .bind(4, now)
                      .bind(5, device)
                      .bind(6, deviceName)
                      .run());
}

Outcome SqliteStorage::setLogIn(int64_t user, const std::string& email,
                                const std::string& passwordHash) {
  std::lock_guard lock(mu_);
  common::Stmt taken(db_, "SELECT 1 FROM users WHERE email = ? AND id <> ?");
  taken.bind(1, email).bind(2, user);
  const int rc = taken.step();
  if (rc == SQLITE_ROW) return Outcome::taken;
  if (rc != SQLITE_DONE) return Outcome::failed;
  common::Stmt q(db_, "UPDATE users SET email = ?, password_hash = ? WHERE id = ?");
  if (!q.bind(1, email).bind(2, passwordHash).bind(3, user).run()) return Outcome::failed;
  return db_.changes() == 1 ? Outcome::ok : Outcome::missing;
}

Outcome SqliteStorage::addLoginToken(const std::string& hash, int64_t user, int64_t expires) {
  std::lock_guard lock(mu_);
  // Links live a minute; whatever is left of the old ones goes with each new one.
  common::Stmt old(db_, "DELETE FROM login_tokens WHERE expires < ?");
  old.bind(1, expires - 86400).run();
  common::Stmt q(db_, "INSERT INTO login_tokens(hash, user_id, expires) VALUES(?, ?, ?)");
  return storedOr(q.bind(1, hash).bind(2, user).bind(3, expires).run());
}

Found<int64_t> SqliteStorage::takeLoginToken(const std::string& hash, int64_t now) {
  std::lock_guard lock(mu_);
  common::Stmt q(db_, "DELETE FROM login_tokens WHERE hash = ? RETURNING user_id, expires");
  q.bind(1, hash);
  struct Token {
    int64_t user, expires;
  };
  Found<Token> token = single(q, [](common::Stmt& r) { return Token{r.int64(0), r.int64(1)}; });
  if (token.failed()) return Found<int64_t>::failure();
  if (!token) return {};
  // Only a delete that finished used the token up.
  if (q.step() != SQLITE_DONE) return Found<int64_t>::failure();
  if (token->expires <= now) return {};
  return token->user;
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
