#pragma once
// The store for a team: a PostgreSQL database reached through libpq, brought
// to the same numbered schema as the embedded file on open. Every value
// travels as a bound parameter ($1, $2, ...) or as COPY's data, escaped for
// its text format, never inside the SQL text.
//
// Handlers run on several threads; they share a small pool of connections
// rather than one behind a lock (PostgreSQL runs their transactions side by
// side, which is the point of choosing it) or one per thread (a thread's
// connection would live as long as the HTTP engine's thread rather than the
// store, and a broken one would never be replaced). A connection found broken
// is replaced at once and its statement tried once more (after a restart of
// the database every idle connection is dead); one that comes back broken or
// inside a transaction is closed, and the next borrower opens a new one.
//
// PostgreSQL's text cannot hold U+0000. A row holding it in a text is refused
// before it comes here; should one still arrive, a column keeps the text
// before it, and the stored row itself is JSON, where it is escaped.

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/Storage.hpp"

namespace server {

// `uri` with its password (in the authority or as password=) replaced by
// "***": what the server may print about the database it was given.
std::string redactedUri(const std::string& uri);

// True for a postgresql:// or postgres:// address.
bool isPostgresUri(const std::string& database);

class PostgresStorage final : public Storage {
 public:
  // At most this many connections are open at once; a handler beyond them
  // waits for one to come back. More than the HTTP layer's workers run
  // uploads at once, so that a key check never waits behind them.
  static constexpr int kMaxConnections = 16;

  ~PostgresStorage() override;

  // Connects to `uri` and runs the migrations it has not run yet. The error
  // names the cause as libpq gives it, which never includes the password.
  bool open(const std::string& uri, std::string* err);

  Outcome createUser(const std::string& email, const std::string& passwordHash,
                     int64_t* id) override;
  Found<User> userById(int64_t id) override;
  Found<User> userByEmail(const std::string& email) override;
  bool setEmail(int64_t user, const std::string& email) override;
  Outcome setName(int64_t user, const std::string& name) override;
  bool setTimeZone(int64_t user, const std::string& zone) override;

  bool addKey(int64_t user, const std::string& hash, const std::string& hint, int64_t now) override;
  Found<std::vector<KeyInfo>> keys(int64_t user) override;
  Outcome revokeKey(int64_t user, int64_t keyId) override;
  Found<Caller> callerByKey(const std::string& hash) override;

  bool addSession(const std::string& hash, const Session& session) override;
  Found<Session> session(const std::string& hash, int64_t now) override;
  void dropSession(const std::string& hash) override;

  Outcome addInvite(const Invite& invite) override;
  Found<Invite> invite(const std::string& hash, int64_t now) override;
  Found<Invite> takeInvite(const std::string& hash, int64_t now) override;

  bool ingest(const Caller& caller, const std::string& device, const Batch& batch, Ingested* out,
              std::string* err) override;
  bool scanRows(int64_t user, double from, double to, const RowVisitor& visit) override;

  Found<int64_t> localUser() override;
  Found<int64_t> makeLocalUser() override;
  Outcome replaceDeviceKey(int64_t user, const std::string& device, const std::string& deviceName,
                           const std::string& hash, const std::string& hint, int64_t now) override;
  Outcome setLogIn(int64_t user, const std::string& email,
                   const std::string& passwordHash) override;
  Outcome addLoginToken(const std::string& hash, int64_t user, int64_t expires) override;
  Found<int64_t> takeLoginToken(const std::string& hash, int64_t now) override;

  nlohmann::json heartbeats() override;
  void clearHeartbeats() override;

  // A connection of the pool for the length of a scope.
  class Lease {
   public:
    explicit Lease(PostgresStorage& store);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return conn_; }
    explicit operator bool() const { return conn_ != nullptr; }
    // Closes a broken connection and opens a fresh one in its place; false
    // when none could be opened.
    bool replace();

   private:
    PostgresStorage& store_;
    PGconn* conn_ = nullptr;
  };

 private:
  PGconn* connect(std::string* err);
  // A new connection with the statements prepared; null when the database
  // cannot be reached.
  PGconn* fresh();
  // Prepares the statements every connection runs often; after the migrations.
  bool prepare(PGconn* conn, std::string* err);

  std::string uri_;
  std::mutex mu_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;
  int open_ = 0;  // idle and lent together
};

}  // namespace server
