#include "server/SqliteLog.hpp"

#include <sys/stat.h>

#include <chrono>

#include "server/QuietThread.hpp"

namespace server {

SqliteLog::SqliteLog(const std::string& path, std::mutex& writer, common::Db& db, int64_t limit)
    : walPath_(path + "-wal"), limit_(limit), writer_(writer), db_(db) {
  // A log that was started over is cut back to the limit as well, whoever did it.
  db_.exec("PRAGMA journal_size_limit = " + std::to_string(limit_));
  if (!copier_.open(path, SQLITE_OPEN_READWRITE, nullptr)) return;
  thread_ = quietThread(&SqliteLog::loop, this);
}

SqliteLog::~SqliteLog() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int64_t SqliteLog::size() const {
  struct stat st {};
  return ::stat(walPath_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void SqliteLog::committed() {
  ++commits_;
  const int64_t now = size();
  if (now > limit_) return cut();
  if (now > limit_ / 2) {
    {
      std::lock_guard lock(mu_);
      woken_ = true;
    }
    wake_.notify_one();
  }
}

void SqliteLog::cut() {
  // TRUNCATE waits (on the writer's busy handler) for a copy under way on
  // the thread's connection and for readers of older pages, then copies what
  // is left and empties the file; with the writer's lock held, nothing is
  // added meanwhile.
  db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void SqliteLog::loop() {
  int64_t seen = commits_;
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || woken_; });
    if (stopping_) return;
    woken_ = false;
    lock.unlock();
    // PASSIVE never waits for the writer or for readers: uploads go on
    // appending while it copies what is already committed.
    copier_.exec("PRAGMA wal_checkpoint(PASSIVE)");
    const int64_t commits = commits_;
    if (commits == seen && size() > 0) {
      // Writes paused: leave no log behind.
      std::lock_guard writing(writer_);
      cut();
    }
    seen = commits;
    lock.lock();
  }
}

}  // namespace server
