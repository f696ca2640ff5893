#include "server/PostgresStorage.hpp"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "server/Migrations.hpp"

namespace server {
namespace {

// Held by whichever server runs the migrations, so that two starting at once
// do not both create the tables.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7468237)";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7468237)";

// Most uploads hold no row the server has: they go in by COPY, the quickest
// way into a table PostgreSQL has, as one statement and so one transaction.
// An upload that does (sent again after an answer was lost, or naming an id
// twice) fails that one as a whole, storing nothing, and goes in again as an
// INSERT that skips what is there: its rows, one array a column, unnested by
// a statement each connection prepared once.
constexpr const char* kCopy =
    "COPY heartbeats(user_id, key_id, device, row_id, time, duration_ms, counted, agent_active,"
    " entity, project, branch, site, tool, body) FROM STDIN";
constexpr const char* kIngestSkippingName = "ingest_skipping";
const std::string kIngestSkipping =
    "INSERT INTO heartbeats(user_id, key_id, device, row_id, time, duration_ms, counted,"
    " agent_active, entity, project, branch, site, tool, body)"
    " SELECT $1, $2, $3, r.row_id, r.time, r.duration_ms, r.counted, r.agent_active, r.entity,"
    " r.project, r.branch, r.site, r.tool, r.body"
    " FROM unnest($4::bigint[], $5::float8[], $6::bigint[], $7::integer[], $8::integer[],"
    " $9::text[], $10::text[], $11::text[], $12::text[], $13::text[], $14::text[])"
    " WITH ORDINALITY AS r(row_id, time, duration_ms, counted, agent_active, entity, project,"
    " branch, site, tool, body, n)"
    " ORDER BY r.n ON CONFLICT DO NOTHING";

// Appends `value` as a field of COPY's text format: tab-separated, a row to a
// line, with the characters that format gives meaning to escaped. It ends at
// a U+0000, which PostgreSQL's text cannot hold.
void field(std::string& line, const std::string& value) {
  for (char ch : value) {
    switch (ch) {
      case '\0':
        return;
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        line += ch;
    }
  }
}

// Appends `value` to the inside of an array literal. A text is quoted, with
// its quotes and backslashes escaped; it ends at a U+0000, which
// PostgreSQL's text cannot hold (and which would end the whole parameter).
void element(std::string& list, const std::string& value, bool text) {
  if (!list.empty()) list += ',';
  if (!text) {
    list += value;
    return;
  }
  list += '"';
  for (char ch : value) {
    if (ch == '\0') break;
    if (ch == '"' || ch == '\\') list += '\\';
    list += ch;
  }
  list += '"';
}

constexpr const char* kUniqueViolation = "23505";

std::string num(int64_t v) {
  return std::to_string(v);
}

// Seventeen digits bring every double back bit for bit.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

class Result {
 public:
  explicit Result(PGresult* r) : r_(r, &PQclear) {}
  bool ok() const {
    auto s = PQresultStatus(r_.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  bool copying() const { return PQresultStatus(r_.get()) == PGRES_COPY_IN; }
  int rows() const { return PQntuples(r_.get()); }
  int64_t changed() const { return std::strtoll(PQcmdTuples(r_.get()), nullptr, 10); }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
  }
  // Into `to`'s own buffer, for reading many rows.
  void assign(std::string& to, int row, int col) const {
    to.assign(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
  }
  int64_t int64(int row, int col) const {
    return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10);
  }
  double real(int row, int col) const {
    return std::strtod(PQgetvalue(r_.get(), row, col), nullptr);
  }
  bool is(const char* sqlstate) const {
    const char* s = PQresultErrorField(r_.get(), PG_DIAG_SQLSTATE);
    return s && std::string(s) == sqlstate;
  }
  std::string error() const {
    std::string e = r_ ? PQresultErrorMessage(r_.get()) : "no connection to the database";
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    return e;
  }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

Result run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  if (!conn) return Result(nullptr);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  return Result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0));
}

// Runs `query` on the lease's connection. A connection that turns out to be
// broken (the database restarted since it was opened, which only the next
// statement on it finds out) is replaced and the query tried once more; a
// statement that merely failed is not repeated.
template <class F>
Result attempt(PostgresStorage::Lease& c, F query) {
  Result r = query(c.get());
  if (r.ok() || !c || PQstatus(c.get()) == CONNECTION_OK || !c.replace()) return r;
  return query(c.get());
}

Result run(PostgresStorage::Lease& c, const std::string& sql,
           const std::vector<std::string>& params = {}) {
  return attempt(c, [&](PGconn* conn) { return run(conn, sql, params); });
}

constexpr const char* kUserColumns = "id, email, password_hash, display_name, time_zone";

User readUser(const Result& r, int row, int first = 0) {
  return User{r.int64(row, first), r.text(row, first + 1), r.text(row, first + 2),
              r.text(row, first + 3), r.text(row, first + 4)};
}

bool fail(const Result& r, std::string* err) {
  if (err) *err = r.error();
  return false;
}

bool migrate(PGconn* conn, std::string* err) {
  Result lock = run(conn, kMigrationLock);
  if (!lock.ok()) return fail(lock, err);
  bool ok = [&] {
    Result made = run(conn, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    if (!made.ok()) return fail(made, err);
    Result version = run(conn, "SELECT coalesce(max(version), 0) FROM schema_version");
    if (!version.ok()) return fail(version, err);
    std::vector<std::string> steps = migrations(Dialect::postgresql);
    for (size_t i = static_cast<size_t>(version.int64(0, 0)); i < steps.size(); ++i) {
      Result begin = run(conn, "BEGIN");
      if (!begin.ok()) return fail(begin, err);
      // The simple protocol: a step may hold several statements.
      Result step(PQexec(conn, steps[i].c_str()));
      Result mark = step.ok() ? run(conn, "INSERT INTO schema_version(version) VALUES($1)",
                                    {num(static_cast<int64_t>(i + 1))})
                              : Result(nullptr);
      if (!step.ok() || !mark.ok()) {
        run(conn, "ROLLBACK");
        return fail(step.ok() ? mark : step, err);
      }
      Result commit = run(conn, "COMMIT");
      if (!commit.ok()) return fail(commit, err);
    }
    return true;
  }();
  run(conn, kMigrationUnlock);
  return ok;
}

void quiet(void*, const char*) {}

}  // namespace

bool isPostgresUri(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

namespace {

// Where the URI's passwords stand: in the authority (user:password@) and as
// password= among the query's parameters.
std::vector<std::pair<size_t, size_t>> passwordSpans(const std::string& uri) {
  std::vector<std::pair<size_t, size_t>> spans;
  size_t scheme = uri.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = std::min(uri.find_first_of("/?", start), uri.size());
    size_t at = uri.rfind('@', end);
    size_t colon = uri.find(':', start);
    if (at != std::string::npos && at >= start && colon < at)
      spans.emplace_back(colon + 1, at - colon - 1);
  }
  for (size_t at = uri.find("password="); at != std::string::npos;
       at = uri.find("password=", at + 1)) {
    if (at == 0 || (uri[at - 1] != '?' && uri[at - 1] != '&')) continue;
    size_t from = at + 9, to = std::min(uri.find('&', from), uri.size());
    spans.emplace_back(from, to - from);
  }
  return spans;
}

// The passwords a URI carries, as written and percent-decoded.
std::vector<std::string> passwordsIn(const std::string& uri) {
  std::vector<std::string> out;
  for (auto [from, size] : passwordSpans(uri)) {
    if (size == 0) continue;
    std::string p = uri.substr(from, size), decoded;
    out.push_back(p);
    for (size_t i = 0; i < p.size(); ++i)
      if (p[i] == '%' && i + 2 < p.size() && std::isxdigit(static_cast<unsigned char>(p[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(p[i + 2]))) {
        decoded += static_cast<char>(std::stoi(p.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += p[i];
      }
    if (decoded != p) out.push_back(decoded);
  }
  return out;
}

}  // namespace

std::string redactedUri(const std::string& uri) {
  std::string out = uri;
  auto spans = passwordSpans(uri);
  // From the last, so that the earlier positions still hold.
  std::sort(spans.begin(), spans.end());
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    out.replace(it->first, it->second, "***");
  return out;
}

PostgresStorage::~PostgresStorage() {
  for (PGconn* c : idle_) PQfinish(c);
}

PGconn* PostgresStorage::connect(std::string* err) {
  // A database host that went away must not hold a handler for the length of
  // TCP's own timeout; a connect_timeout in the URI still wins (it comes later).
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {"10", uri_.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    if (err) {
      *err = conn ? PQerrorMessage(conn) : "out of memory";
      while (!err->empty() && (err->back() == '\n' || err->back() == ' ')) err->pop_back();
    }
    PQfinish(conn);
    return nullptr;
  }
  // "relation already exists, skipping" and its kind are not worth a line on stderr.
  PQsetNoticeProcessor(conn, quiet, nullptr);
  if (PQsetClientEncoding(conn, "UTF8") != 0) {
    if (err) *err = "the server does not speak UTF-8";
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

bool PostgresStorage::prepare(PGconn* conn, std::string* err) {
  Result skipping(PQprepare(conn, kIngestSkippingName, kIngestSkipping.c_str(), 0, nullptr));
  return skipping.ok() || fail(skipping, err);
}

PGconn* PostgresStorage::fresh() {
  PGconn* conn = connect(nullptr);
  if (conn && !prepare(conn, nullptr)) {
    PQfinish(conn);
    conn = nullptr;
  }
  return conn;
}

// The lease holds one of the pool's places from construction to destruction,
// with or without a connection in it.
PostgresStorage::Lease::Lease(PostgresStorage& store) : store_(store) {
  std::unique_lock lock(store_.mu_);
  for (;;) {
    if (!store_.idle_.empty()) {
      conn_ = store_.idle_.back();
      store_.idle_.pop_back();
      return;
    }
    if (store_.open_ < kMaxConnections) break;
    store_.returned_.wait(lock);
  }
  ++store_.open_;
  lock.unlock();
  conn_ = store_.fresh();
}

bool PostgresStorage::Lease::replace() {
  PQfinish(conn_);
  conn_ = store_.fresh();
  return conn_ != nullptr;
}

PostgresStorage::Lease::~Lease() {
  // A connection that broke, or was left inside a transaction, is not lent again.
  bool reusable =
      conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  if (conn_ && !reusable) PQfinish(conn_);
  std::lock_guard lock(store_.mu_);
  if (reusable)
    store_.idle_.push_back(conn_);
  else
    --store_.open_;
  store_.returned_.notify_one();
}

bool PostgresStorage::open(const std::string& uri, std::string* err) {
  uri_ = uri;
  PGconn* conn = connect(err);
  if (conn && (!migrate(conn, err) || !prepare(conn, err))) {
    PQfinish(conn);
    conn = nullptr;
  }
  if (!conn) {
    // libpq quotes a malformed part of the URI back, which may be the password.
    for (const std::string& p : passwordsIn(uri))
      for (size_t at = err->find(p); at != std::string::npos; at = err->find(p, at))
        err->replace(at, p.size(), "***");
    return false;
  }
  std::lock_guard lock(mu_);
  idle_.push_back(conn);
  ++open_;
  return true;
}

Outcome PostgresStorage::createUser(const std::string& email, const std::string& passwordHash,
                                    int64_t* id) {
  Lease c(*this);
  Result r = run(c,
                 "INSERT INTO users(email, password_hash) VALUES($1, $2)"
                 " ON CONFLICT DO NOTHING RETURNING id",
                 {email, passwordHash});
  if (!r.ok()) return Outcome::failed;
  if (r.rows() == 0) return Outcome::taken;
  *id = r.int64(0, 0);
  return Outcome::ok;
}

Found<User> PostgresStorage::userById(int64_t id) {
  Lease c(*this);
  Result r = run(c, std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1", {num(id)});
  if (!r.ok()) return Found<User>::failure();
  if (r.rows() == 0) return {};
  return readUser(r, 0);
}

Found<User> PostgresStorage::userByEmail(const std::string& email) {
  Lease c(*this);
  Result r =
      run(c, std::string("SELECT ") + kUserColumns + " FROM users WHERE email = $1", {email});
  if (!r.ok()) return Found<User>::failure();
  if (r.rows() == 0) return {};
  return readUser(r, 0);
}

bool PostgresStorage::setEmail(int64_t user, const std::string& email) {
  Lease c(*this);
  return run(c, "UPDATE users SET email = $1 WHERE id = $2", {email, num(user)}).ok();
}

Outcome PostgresStorage::setName(int64_t user, const std::string& name) {
  Lease c(*this);
  // Two accounts taking one name at the same moment meet the unique index.
  Result r = run(c, "UPDATE users SET display_name = $1 WHERE id = $2", {name, num(user)});
  if (r.is(kUniqueViolation)) return Outcome::taken;
  return r.ok() ? Outcome::ok : Outcome::failed;
}

bool PostgresStorage::setTimeZone(int64_t user, const std::string& zone) {
  Lease c(*this);
  return run(c, "UPDATE users SET time_zone = $1 WHERE id = $2", {zone, num(user)}).ok();
}

bool PostgresStorage::addKey(int64_t user, const std::string& hash, const std::string& hint,
                             int64_t now) {
  Lease c(*this);
  return run(c, "INSERT INTO api_keys(user_id, hash, hint, created) VALUES($1, $2, $3, $4)",
             {num(user), hash, hint, num(now)})
      .ok();
}

Found<std::vector<KeyInfo>> PostgresStorage::keys(int64_t user) {
  Lease c(*this);
  Result r = run(c,
                 "SELECT id, hint, created, device_name FROM api_keys WHERE user_id = $1"
                 " ORDER BY id",
                 {num(user)});
  if (!r.ok()) return Found<std::vector<KeyInfo>>::failure();
  std::vector<KeyInfo> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({r.int64(i, 0), r.text(i, 1), r.int64(i, 2), r.text(i, 3)});
  return out;
}

Outcome PostgresStorage::revokeKey(int64_t user, int64_t keyId) {
  Lease c(*this);
  Result r = run(c, "DELETE FROM api_keys WHERE id = $1 AND user_id = $2", {num(keyId), num(user)});
  if (!r.ok()) return Outcome::failed;
  return r.changed() > 0 ? Outcome::ok : Outcome::missing;
}

Found<Caller> PostgresStorage::callerByKey(const std::string& hash) {
  Lease c(*this);
  Result r = run(c,
                 "SELECT k.id, u.id, u.email, u.password_hash, u.display_name, u.time_zone"
                 " FROM api_keys k JOIN users u ON u.id = k.user_id WHERE k.hash = $1",
                 {hash});
  if (!r.ok()) return Found<Caller>::failure();
  if (r.rows() == 0) return {};
  return Caller{readUser(r, 0, 1), r.int64(0, 0)};
}

bool PostgresStorage::addSession(const std::string& hash, const Session& s) {
  Lease c(*this);
  // Expired sessions go whenever a new one comes, so the table stays small.
  run(c, "DELETE FROM sessions WHERE expires <= $1", {num(s.expires - 2 * 365 * 86400)});
  return run(c, "INSERT INTO sessions(hash, user_id, csrf, expires) VALUES($1, $2, $3, $4)",
             {hash, num(s.userId), s.csrf, num(s.expires)})
      .ok();
}

Found<Session> PostgresStorage::session(const std::string& hash, int64_t now) {
  Lease c(*this);
  Result r = run(c, "SELECT user_id, csrf, expires FROM sessions WHERE hash = $1 AND expires > $2",
                 {hash, num(now)});
  if (!r.ok()) return Found<Session>::failure();
  if (r.rows() == 0) return {};
  return Session{r.int64(0, 0), r.text(0, 1), r.int64(0, 2)};
}

void PostgresStorage::dropSession(const std::string& hash) {
  Lease c(*this);
  run(c, "DELETE FROM sessions WHERE hash = $1", {hash});
}

Outcome PostgresStorage::addInvite(const Invite& invite) {
  Lease c(*this);
  run(c, "DELETE FROM invites WHERE expires <= $1",
      {num(static_cast<int64_t>(std::time(nullptr)))});
  return storedOr(run(c, "INSERT INTO invites(hash, created_by, expires) VALUES($1, $2, $3)",
                      {invite.hash, num(invite.createdBy), num(invite.expires)})
                      .ok());
}

Found<Invite> PostgresStorage::invite(const std::string& hash, int64_t now) {
  Lease c(*this);
  Result r = run(c, "SELECT created_by, expires FROM invites WHERE hash = $1 AND expires > $2",
                 {hash, num(now)});
  if (!r.ok()) return Found<Invite>::failure();
  if (r.rows() == 0) return {};
  return Invite{hash, r.int64(0, 0), r.int64(0, 1)};
}

Found<Invite> PostgresStorage::takeInvite(const std::string& hash, int64_t now) {
  Lease c(*this);
  Result r =
      run(c, "DELETE FROM invites WHERE hash = $1 AND expires > $2 RETURNING created_by, expires",
          {hash, num(now)});
  if (!r.ok()) return Found<Invite>::failure();
  if (r.rows() == 0) return {};
  return Invite{hash, r.int64(0, 0), r.int64(0, 1)};
}

namespace {

// The upload's rows by COPY; fails as a whole on the first row stored before.
Result copyRows(PGconn* conn, const Caller& caller, const std::string& device, const Batch& batch) {
  if (!conn) return Result(nullptr);
  std::string prefix = num(caller.user.id) + '\t' + num(caller.keyId) + '\t';
  field(prefix, device);
  prefix += '\t';
  std::string data;
  data.reserve(batch.rows.size() * (prefix.size() + 64 + batch.rows.front().body.size() * 2));
  for (const Heartbeat& row : batch.rows) {
    data += prefix;
    data += num(row.id);
    data += '\t';
    data += num(row.time);
    data += '\t';
    data += num(row.durationMs);
    data += row.counted ? "\t1\t" : "\t0\t";
    data += row.agentActive ? "1\t" : "0\t";
    for (const std::string* text : {&row.entity, &row.project, &row.branch, &row.site, &row.tool}) {
      field(data, *text);
      data += '\t';
    }
    field(data, row.body);
    data += '\n';
  }
  Result start(PQexec(conn, kCopy));
  if (!start.copying()) return start;
  // Should the data not reach the database, the result below says why.
  if (PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1)
    PQputCopyEnd(conn, nullptr);
  Result end(PQgetResult(conn));
  while (PGresult* more = PQgetResult(conn)) PQclear(more);
  return end;
}

// The upload's rows skipping those the account has from the same device, or
// that came earlier in the same upload.
Result insertSkipping(PGconn* conn, const Caller& caller, const std::string& device,
                      const Batch& batch) {
  if (!conn) return Result(nullptr);
  std::string ids, times, durations, counted, agents, entities, projects, branches, sites, tools,
      bodies;
  for (const Heartbeat& row : batch.rows) {
    element(ids, num(row.id), false);
    element(times, num(row.time), false);
    element(durations, num(row.durationMs), false);
    element(counted, row.counted ? "1" : "0", false);
    element(agents, row.agentActive ? "1" : "0", false);
    element(entities, row.entity, true);
    element(projects, row.project, true);
    element(branches, row.branch, true);
    element(sites, row.site, true);
    element(tools, row.tool, true);
    element(bodies, row.body, true);
  }
  std::vector<std::string> params = {num(caller.user.id), num(caller.keyId), device};
  for (std::string* a : {&ids, &times, &durations, &counted, &agents, &entities, &projects,
                         &branches, &sites, &tools, &bodies})
    params.push_back("{" + *a + "}");
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  return Result(PQexecPrepared(conn, kIngestSkippingName, static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0));
}

}  // namespace

bool PostgresStorage::ingest(const Caller& caller, const std::string& device, const Batch& batch,
                             Ingested* out, std::string* err) {
  out->rejected.insert(out->rejected.end(), batch.rejected.begin(), batch.rejected.end());
  if (batch.rows.empty()) return true;
  Lease c(*this);
  if (!c) {
    *err = "no connection to the database";
    return false;
  }
  // One statement, and storing a row twice is a duplicate: safe to try again
  // on a fresh connection even if the broken one had stored it.
  Result r = attempt(c, [&](PGconn* conn) { return copyRows(conn, caller, device, batch); });
  if (r.is(kUniqueViolation))
    r = attempt(c, [&](PGconn* conn) { return insertSkipping(conn, caller, device, batch); });
  if (!r.ok()) return fail(r, err);
  int accepted = static_cast<int>(r.changed());
  out->accepted += accepted;
  out->duplicates += static_cast<int>(batch.rows.size()) - accepted;
  return true;
}

bool PostgresStorage::scanRows(int64_t user, double from, double to, const RowVisitor& visit) {
  // Through a cursor, a batch of rows at a time: a year of them whole would
  // take the server hundreds of megabytes for one page.
  constexpr const char* kFetch = "FETCH FORWARD 5000 FROM report_rows";
  Lease c(*this);
  // Only the first statement may find a connection broken by a restart of
  // the database and be tried again on a fresh one; inside the transaction
  // nothing is repeated.
  if (!run(c, "BEGIN READ ONLY").ok()) return false;
  bool ok = run(c.get(),
                "DECLARE report_rows NO SCROLL CURSOR FOR"
                " SELECT time, duration_ms, counted, project, site, tool, entity, branch,"
                " agent_active, CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body"
                " ELSE '' END FROM heartbeats"
                " WHERE user_id = $1 AND time >= $2 AND time < $3 ORDER BY time, seq",
                {num(user), num(from), num(to)})
                .ok();
  StoredRow row;  // one row's buffers, reused
  while (ok) {
    Result r = run(c.get(), kFetch);
    if (!r.ok()) ok = false;
    if (!ok || r.rows() == 0) break;
    for (int i = 0; i < r.rows(); ++i) {
      row.time = r.real(i, 0);
      row.durationMs = r.int64(i, 1);
      row.counted = r.int64(i, 2) == 1;
      r.assign(row.project, i, 3);
      r.assign(row.site, i, 4);
      r.assign(row.tool, i, 5);
      r.assign(row.entity, i, 6);
      r.assign(row.branch, i, 7);
      row.agentActive = r.int64(i, 8) == 1;
      r.assign(row.body, i, 9);
      visit(row);
    }
  }
  return run(c.get(), ok ? "COMMIT" : "ROLLBACK").ok() && ok;
}

Found<int64_t> PostgresStorage::localUser() {
  Lease c(*this);
  Result r = run(c.get(), "SELECT id FROM users WHERE is_local = 1");
  if (!r.ok()) return Found<int64_t>::failure();
  if (r.rows() == 0) return {};
  return r.int64(0, 0);
}

Found<int64_t> PostgresStorage::makeLocalUser() {
  Lease c(*this);
  // Two servers making it at once meet the unique index; the second one's
  // SELECT, a statement of its own, sees the first one's row.
  Result add =
      run(c.get(), "INSERT INTO users(email, is_local) VALUES('', 1) ON CONFLICT DO NOTHING");
  if (!add.ok()) return Found<int64_t>::failure();
  Result r = run(c.get(), "SELECT id FROM users WHERE is_local = 1");
  // It was there or made just now: none found is a failure too.
  if (!r.ok() || r.rows() == 0) return Found<int64_t>::failure();
  return r.int64(0, 0);
}

Outcome PostgresStorage::replaceDeviceKey(int64_t user, const std::string& device,
                                          const std::string& deviceName, const std::string& hash,
                                          const std::string& hint, int64_t now) {
  if (device.empty()) return Outcome::missing;
  Lease c(*this);
  // The device's one key changes in place: the old secret is gone the moment
  // the new one is there, and two requests at once meet the unique index.
  return storedOr(run(c.get(),
                      "INSERT INTO api_keys(user_id, hash, hint, created, device, device_name)"
                      " VALUES($1, $2, $3, $4, $5, $6)"
                      " ON CONFLICT (user_id, device) WHERE device <> '' DO UPDATE SET"
                      " hash = excluded.hash, hint = excluded.hint, created = excluded.created,"
                      " device_name = excluded.device_name",
                      {num(user), hash, hint, num(now), device, deviceName})
                      .ok());
}

Outcome PostgresStorage::setLogIn(int64_t user, const std::string& email,
                                  const std::string& passwordHash) {
  Lease c(*this);
  Result r = run(c.get(), "UPDATE users SET email = $1, password_hash = $2 WHERE id = $3",
                 {email, passwordHash, num(user)});
  if (r.is(kUniqueViolation)) return Outcome::taken;
  if (!r.ok()) return Outcome::failed;
  return r.changed() == 1 ? Outcome::ok : Outcome::missing;
}

Outcome PostgresStorage::addLoginToken(const std::string& hash, int64_t user, int64_t expires) {
  Lease c(*this);
  // Links live a minute; whatever is left of the old ones goes with each new one.
  run(c.get(), "DELETE FROM login_tokens WHERE expires < $1", {num(expires - 86400)});
  return storedOr(run(c.get(),
                      "INSERT INTO login_tokens(hash, user_id, expires) VALUES($1, $2, $3)",
                      {hash, num(user), num(expires)})
                      .ok());
}

Found<int64_t> PostgresStorage::takeLoginToken(const std::string& hash, int64_t now) {
  Lease c(*this);
  Result r =
      run(c.get(), "DELETE FROM login_tokens WHERE hash = $1 RETURNING user_id, expires", {hash});
  if (!r.ok()) return Found<int64_t>::failure();
  if (r.rows() == 0 || r.int64(0, 1) <= now) return {};
  return r.int64(0, 0);
}

nlohmann::json PostgresStorage::heartbeats() {
  Lease c(*this);
  auto list = nlohmann::json::array();
  Result r = run(c,
                 "SELECT coalesce(k.hash, ''), h.device, h.body FROM heartbeats h"
                 " LEFT JOIN api_keys k ON k.id = h.key_id ORDER BY h.seq");
  for (int i = 0; r.ok() && i < r.rows(); ++i)
    list.push_back({{"key_hash", r.text(i, 0)},
                    {"device", r.text(i, 1)},
                    {"row", nlohmann::json::parse(r.text(i, 2), nullptr, false)}});
  return list;
}

void PostgresStorage::clearHeartbeats() {
  Lease c(*this);
  run(c, "DELETE FROM heartbeats");
}

}  // namespace server
