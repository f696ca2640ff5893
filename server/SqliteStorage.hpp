#pragma once
// The embedded store: one SQLite file (or ":memory:"), brought to the latest
// schema on open. Every write goes through one connection behind one lock,
// uploads through the writer's queue (SqliteWriter), as SQLite writes one
// transaction at a time anyway; reads take connections of their own, so
// that a key check or a dashboard never waits for a write. The log is kept
// small by SqliteLog.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Sqlite.hpp"
#include "server/SqliteLog.hpp"
#include "server/SqliteWriter.hpp"
#include "server/Storage.hpp"

namespace server {

class SqliteStorage final : public Storage {
 public:
  ~SqliteStorage() override;
  // `logLimit`: the size past which the write-ahead log is copied back and
  // cut while uploads wait (SqliteLog).
  bool open(const std::string& path, std::string* err, int64_t logLimit = SqliteLog::kDefaultLimit);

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

 private:
  // A connection to read through for the length of a scope: one of the
  // readers, or the write connection under its lock for ":memory:", which
  // another connection cannot see.
  class Reader {
   public:
    explicit Reader(SqliteStorage& store);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // An unopened connection when none could be opened: every statement on
    // it fails, and the read with it.
    const common::Db& db() const { return *db_; }

   private:
    SqliteStorage& store_;
    std::unique_lock<std::mutex> writing_;
    std::unique_ptr<common::Db> own_;
    common::Db* db_ = nullptr;
  };

  std::string path_;
  std::mutex mu_;  // the write connection
  common::Db db_;

  std::mutex readersMu_;
  std::vector<std::unique_ptr<common::Db>> readers_;  // idle ones

  // After the connection they use, so that they stop before it closes.
  std::unique_ptr<SqliteLog> log_;
  std::unique_ptr<SqliteWriter> writer_;
};

}  // namespace server
