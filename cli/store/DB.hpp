#pragma once
// The CLI's handle on vanto.db. Each command opens one and closes it before it
// exits. The app may be writing at the same time: WAL lets readers through,
// writers wait out the busy timeout.

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "common/Sqlite.hpp"

namespace cli::store {

class DB {
 public:
  // Read-only, busy timeout 2000 ms, no schema step; never creates the file.
  static std::unique_ptr<DB> Open(std::string* err);
  static std::unique_ptr<DB> OpenAt(const std::string& path, std::string* err);

  // Read-write (created when missing), busy timeout 5000 ms, WAL; then the event
  // schema; then the one-time attribution migration, whose outcome is printed to
  // `diag` and never fails the open.
  static std::unique_ptr<DB> OpenRW(std::ostream& diag, std::string* err);
  static std::unique_ptr<DB> OpenRWAt(const std::string& path, std::ostream& diag,
                                      std::string* err);

  // The CLI's schema step; stops at and returns the first error.
  bool ensureEventSchema(std::string* err);
  // True when `heartbeat` has a column of exactly this name; false when the query fails.
  bool hasColumn(const std::string& name) const;
  void Close() {
    statements_.clear();
    conn_.close();
  }

  // A statement prepared once for the life of the connection and reset before
  // it is handed out, for the statements a backfill runs per event or per
  // batch. `sql` must be a string literal: its address is the key. Null when
  // it fails to prepare; `err` then says why.
  common::Stmt* cached(const char* sql, std::string* err);

  common::Db& conn() { return conn_; }
  const common::Db& conn() const { return conn_; }

 private:
  common::Db conn_;
  // Declared after the connection, so finalized before it closes.
  std::map<const char*, std::unique_ptr<common::Stmt>> statements_;
};

}  // namespace cli::store
