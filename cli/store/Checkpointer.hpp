#pragma once
// Copies the write-ahead log into vanto.db on a thread of its own while a long
// run of batches writes, in place of the checkpoint SQLite would otherwise run
// inside every thousandth page's commit. A backfill commits hundreds of
// batches; copying their pages back took a fifth of its time on the writing
// thread, and the second core was idle.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/Sqlite.hpp"

namespace cli::store {

class Checkpointer {
 public:
  // Starts on a database file in WAL mode; on anything else (or when the
  // second connection cannot open) it does nothing and SQLite checkpoints as
  // before.
  explicit Checkpointer(common::Db& writer);
  // Stops the thread and gives checkpoints back to the writer's commits.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // After each commit: the log has grown.
  void committed();

 private:
  void run();

  common::Db& writer_;
  common::Db own_;
  int autoPages_ = 0;  // the writer's automatic checkpoint, restored at the end
  std::mutex mu_;
  std::condition_variable wake_;
  bool pending_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace cli::store
