#pragma once
// The embedded store: one SQLite file (or ":memory:"), brought to the latest
// schema on open. One connection behind one lock: SQLite writes one
// transaction at a time anyway, and a 500-row upload is one transaction.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/Sqlite.hpp"
#include "server/Storage.hpp"

namespace server {

class SqliteStorage final : public Storage {
 public:
  ~SqliteStorage() override;
  bool open(const std::string& path, std::string* err);

  Outcome createUser(const std::string& email, const std::string& passwordHash,
                     int64_t* id) override;
  std::optional<User> userById(int64_t id) override;
  std::optional<User> userByEmail(const std::string& email) override;
  bool setEmail(int64_t user, const std::string& email) override;
  Outcome setName(int64_t user, const std::string& name) override;
  bool setTimeZone(int64_t user, const std::string& zone) override;

  bool addKey(int64_t user, const std::string& hash, const std::string& hint, int64_t now) override;
  std::vector<KeyInfo> keys(int64_t user) override;
  bool revokeKey(int64_t user, int64_t keyId) override;
  std::optional<Caller> callerByKey(const std::string& hash) override;

  bool addSession(const std::string& hash, const Session& session) override;
  std::optional<Session> session(const std::string& hash, int64_t now) override;
  void dropSession(const std::string& hash) override;

  bool ingest(const Caller& caller, const std::string& device, const Batch& batch, Ingested* out,
              std::string* err) override;
  std::vector<StoredRow> rows(int64_t user, double from, double to) override;

  std::optional<int64_t> localUser() override;
  std::optional<int64_t> makeLocalUser() override;
  bool replaceDeviceKey(int64_t user, const std::string& device, const std::string& deviceName,
                        const std::string& hash, const std::string& hint, int64_t now) override;
  Outcome setLogIn(int64_t user, const std::string& email,
                   const std::string& passwordHash) override;
  bool addLoginToken(const std::string& hash, int64_t user, int64_t expires) override;
  std::optional<int64_t> takeLoginToken(const std::string& hash, int64_t now) override;

  nlohmann::json heartbeats() override;
  void clearHeartbeats() override;

 private:
  // Copies the write-ahead log into the database file once a second, on a
  // connection of its own. Left to SQLite, that copy (and its disk syncs)
  // runs inside the commit that crosses the threshold, while every other
  // upload waits for the lock.
  void checkpointLoop(std::string path);

  std::mutex mu_;
  common::Db db_;
  std::mutex checkpointMu_;
  std::condition_variable checkpointWake_;
  bool stopping_ = false;
  std::thread checkpointer_;
};

}  // namespace server
