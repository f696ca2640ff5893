#pragma once
// Keeps the write-ahead log of the server's SQLite file small under
// sustained uploads and gone when they pause. Left alone, the log only
// grows: SQLite starts it over only when a checkpoint has copied all of it
// back into the database file, and a checkpoint that never stops the
// writers never catches up with them, so the file reached gigabytes and
// every read had to search it. So a thread of its own copies the log on a
// connection of its own once a second and whenever the log passes half its
// limit, beside the writers; and the writer, past the limit and once writes
// pause, holds its lock for the moment it takes to copy the rest and cut
// the file to nothing.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/Sqlite.hpp"

namespace server {

class SqliteLog {
 public:
  // Well above one group of uploads, well below what makes reads slow.
  static constexpr int64_t kDefaultLimit = 64 << 20;

  // `writer` guards `db`, the connection every write goes through; the log
  // takes it only to cut the file.
  SqliteLog(const std::string& path, std::mutex& writer, common::Db& db, int64_t limit);
  ~SqliteLog();
  SqliteLog(const SqliteLog&) = delete;
  SqliteLog& operator=(const SqliteLog&) = delete;

  // After every commit, with the writer's lock held: past the limit the log
  // is copied back and cut here and now, so that it never outgrows the limit
  // by more than one commit.
  void committed();

  int64_t size() const;

 private:
  void loop();
  // Copies all of the log and truncates it; the caller holds the writer's lock.
  void cut();

  const std::string walPath_;
  const int64_t limit_;
  std::mutex& writer_;
  common::Db& db_;

  std::mutex mu_;  // guards the fields below and the thread's connection
  common::Db copier_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stopping_ = false;
  std::atomic<int64_t> commits_{0};
  std::thread thread_;
};

}  // namespace server
