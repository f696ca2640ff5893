#include "cli/store/Checkpointer.hpp"

namespace cli::store {

Checkpointer::Checkpointer(common::Db& writer) : writer_(writer) {
  const char* path = sqlite3_db_filename(writer.get(), "main");
  if (!path || !*path) return;  // in memory
  {
    common::Stmt mode(writer, "PRAGMA journal_mode");
    if (!mode.ok() || mode.step() != SQLITE_ROW || mode.text(0) != "wal") return;
    common::Stmt pages(writer, "PRAGMA wal_autocheckpoint");
    if (!pages.ok() || pages.step() != SQLITE_ROW) return;
    autoPages_ = static_cast<int>(pages.int64(0));
  }
  // Only this thread uses the connection. A checkpoint syncs the database as
  // the writer's own would (synchronous=NORMAL).
  if (!own_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ||
      !own_.exec("PRAGMA synchronous=NORMAL")) {
    own_.close();
    return;
  }
  sqlite3_wal_autocheckpoint(writer.get(), 0);
  thread_ = std::thread([this] { run(); });
}

Checkpointer::~Checkpointer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  own_.close();
  sqlite3_wal_autocheckpoint(writer_.get(), autoPages_);
}

void Checkpointer::committed() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  wake_.notify_one();
}

void Checkpointer::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return pending_ || stop_; });
    if (stop_) return;
    pending_ = false;
    lock.unlock();
    // PASSIVE never waits for the writer or for readers (the app's): what it
    // cannot copy now, a later round or the last connection's close copies.
    // A failure (another checkpoint running) leaves it to that later round.
    sqlite3_wal_checkpoint_v2(own_.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace cli::store
