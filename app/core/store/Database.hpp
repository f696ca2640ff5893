#pragma once
// The app's one connection to vanto.db, opened at start-up and kept for the
// life of the process. dbOpen brings any older schema, the CLI's included, up
// to the current one; every statement is prepared and finalized inside the
// call that uses it.

#include <optional>
#include <string>

#include "common/Sqlite.hpp"

namespace app {

class Database {
 public:
  // Creates `dataDir`, opens `dbPath` and applies the schema steps, all in one
  // write transaction. False (after logging "error: cannot open db PATH") when
  // the file cannot be opened, and when a schema step fails (after logging
  // "error: cannot update the schema of db PATH: " and why, with the schema
  // left as it was); the shell then exits with status 1.
  bool dbOpen(const std::string& dataDir, const std::string& dbPath);

  // True when `heartbeat` has a column of exactly this name.
  bool columnExists(const std::string& name) const;

  // A missing key, a NULL value and a failed prepare all give none.
  std::optional<std::string> dbGetMeta(const std::string& key) const;
  // Insert-or-replace of one key; failures are ignored.
  void dbSetMeta(const std::string& key, const std::string& value);

  // "PRAGMA wal_checkpoint(TRUNCATE);", result ignored; it waits for the
  // write lock and for readers kCheckpointWaitMs at most, not the busy timeout.
  void checkpoint();
  static constexpr int kBusyTimeoutMs = 2000;
  static constexpr int kCheckpointWaitMs = 100;

  common::Db& db() { return db_; }
  const common::Db& db() const { return db_; }

 private:
  common::Db db_;
};

}  // namespace app
