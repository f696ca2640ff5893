#pragma once
// The one thread that stores uploads into the server's SQLite file. SQLite
// writes one transaction at a time, so handlers that each took the lock and
// committed their own upload spent their time waiting for one another and
// for a commit apiece. Here a handler queues its upload and waits; the
// thread takes every upload that is waiting, stores them in one
// transaction, each inside a savepoint of its own (one that fails is rolled
// back alone), and answers each once that transaction is committed: an
// upload answered is an upload stored.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/Sqlite.hpp"
#include "server/SqliteLog.hpp"
#include "server/Storage.hpp"

namespace server {

class SqliteWriter {
 public:
  // At most this many rows go into one transaction; a larger queue waits
  // for the next one.
  static constexpr size_t kGroupRows = 5000;

  // `mu` guards `db`, the connection every write of the store goes through;
  // `log`, when there is one, is told of every commit.
  SqliteWriter(std::mutex& mu, common::Db& db, SqliteLog* log);
  // Stores what is queued, then stops.
  ~SqliteWriter();
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  // Stores the accepted rows of `batch` and adds their counts to `out`;
  // returns once they are committed, or false with `err`.
  bool ingest(const Caller& caller, const std::string& device, const Batch& batch, Ingested* out,
              std::string* err);

 private:
  struct Upload {
    Upload(const Caller& c, const std::string& d, const Batch& b)
        : caller(c), device(d), batch(b) {}
    const Caller& caller;
    const std::string& device;
    const Batch& batch;
    int accepted = 0, duplicates = 0;
    std::string err;
    bool ok = false;
    bool done = false;
  };

  void loop();
  void storeGroup(const std::vector<Upload*>& group);
  // Inserts one upload's rows inside the open transaction.
  bool insert(Upload& u);

  std::mutex& dbMu_;
  common::Db& db_;
  SqliteLog* log_;
  // The thread's own statements, prepared once: with 448 placeholders the
  // 32-row one costs more to prepare than to run.
  std::optional<common::Stmt> chunk_, single_;

  std::mutex mu_;  // guards the queue and `stopping_`
  std::condition_variable queued_, stored_;
  std::deque<Upload*> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace server
