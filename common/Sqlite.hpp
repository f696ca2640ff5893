#pragma once
// Thin RAII over the SQLite C API. A Db owns one connection; a Stmt owns one
// prepared statement and is finalized when it goes out of scope, so every
// statement lives only inside the call that uses it.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class Db {
 public:
  Db() = default;
  explicit Db(sqlite3* handle) : handle_(handle) {}
  ~Db() { close(); }
  Db(Db&& other) noexcept : handle_(other.handle_), busyTimeoutMs_(other.busyTimeoutMs_) {
    other.handle_ = nullptr;
  }
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens `path` with the given sqlite3_open_v2 flags. On failure the
  // connection is closed and `err` says why.
  bool open(const std::string& path, int flags, std::string* err);
  void close();

  bool isOpen() const { return handle_ != nullptr; }
  sqlite3* get() const { return handle_; }

  // Runs one or more statements without results.
  bool exec(std::string_view sql, std::string* err = nullptr);
  std::string errmsg() const;
  int64_t lastInsertRowid() const;
  int changes() const;

  // Lets statements wait up to `ms` for a lock another connection holds, as
  // sqlite3_busy_timeout does, but trying again every millisecond or two for
  // the whole wait. SQLite's own handler sleeps longer the longer it has
  // waited, up to 100 ms between tries: with many writers, one that has
  // waited long tries seldom and loses each release to newcomers that try
  // often, and under twenty writers some ran out of five seconds that way. At
  // an even pace every waiter has the same chance at each release.
  void setBusyTimeout(int ms);
  int busyTimeoutMs() const { return busyTimeoutMs_; }

 private:
  sqlite3* handle_ = nullptr;
  int busyTimeoutMs_ = 0;
};

class Stmt {
 public:
  Stmt(const Db& db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // False when the statement failed to prepare; error() then tells why.
  bool ok() const { return stmt_ != nullptr; }
  const std::string& error() const { return error_; }

  // Parameters are 1-based, as in SQLite. Text is copied at bind time.
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::nullopt_t);
  // NULL when the optional is empty.
  Stmt& bind(int index, const std::optional<std::string>& text);
  // Binds without copying: `text` must stay alive and unchanged until the
  // statement is reset or the parameter bound again. For statements run once
  // per row of a large batch.
  Stmt& bindStatic(int index, std::string_view text);

  // SQLITE_ROW, SQLITE_DONE or an error code; error() holds the message of an error.
  int step();
  // Runs to completion; true when it ended in SQLITE_DONE.
  bool run();
  void reset();
  // Ready for another run whose every parameter will be bound again: unlike
  // reset(), keeps the old bindings rather than clearing them.
  void rewind();

  bool isNull(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optText(int column) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// One write transaction, rolled back unless it was committed: a call that
// leaves early, on an error or any other return, undoes what it wrote.
//
// begin() is BEGIN IMMEDIATE: it takes the write lock up front, waiting out
// the busy timeout, where a deferred transaction could instead fail at its
// first write when another writer got in between. A begin() that fails must
// fail the write: the statements after it would otherwise run one by one,
// outside any transaction.
class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) {}
  ~Transaction() { rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begin(std::string* err = nullptr);
  // A COMMIT that fails would leave the connection inside the transaction,
  // and every later statement of the connection in it: it is rolled back
  // instead, and false returned with `err` set.
  bool commit(std::string* err = nullptr);
  void rollback();
  bool isOpen() const { return open_; }

 private:
  Db& db_;
  bool open_ = false;
};

// The names of `table`'s columns in table order, from "PRAGMA table_info";
// empty when there is no such table or the query fails. `table` is a name
// written in the code: a pragma's argument cannot be bound, so anything but
// letters, digits and underscores gives empty.
std::vector<std::string> columnNames(const Db& db, std::string_view table);
// True when `table` has a column of exactly this name (case counts); false
// also when the query fails.
bool hasColumn(const Db& db, std::string_view table, std::string_view column);

// Puts the database into WAL mode. SQLite answers "database is locked" at once,
// without the busy handler, when several processes switch a new file at the
// same moment; this retries for up to `timeoutMs` before giving up.
bool enableWal(Db& db, int timeoutMs, std::string* err = nullptr);

}  // namespace common
