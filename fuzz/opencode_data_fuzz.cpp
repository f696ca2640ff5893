// opencode's `data` JSON on arbitrary bytes, in both versions' tables: the
// input is a 1.x tool part and user message and an OpenCode 2 assistant
// message at once. A read either fails with a reason or yields events.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/agent/OpencodeRead.hpp"
#include "common/Sqlite.hpp"

namespace {

common::Db& database() {
  static common::Db db = [] {
    common::Db d;
    d.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    d.exec(
        "CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT NOT NULL);"
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, "
        "data TEXT);"
        "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, "
        "time_created INTEGER, data TEXT);"
        "CREATE TABLE session_v2 (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT NOT NULL);"
        "CREATE TABLE session_message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, type TEXT "
        "NOT NULL, seq INTEGER NOT NULL, time_created INTEGER NOT NULL, data TEXT NOT NULL);"
        "INSERT INTO session VALUES ('s', NULL, '/src/api');"
        "INSERT INTO session_v2 VALUES ('s', NULL, '/src/api');");
    return d;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::Db& db = database();
  db.exec("DELETE FROM message; DELETE FROM part; DELETE FROM session_message;");
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* sql : {"INSERT INTO part VALUES ('p', 'm', 's', 5, ?1)",
                          "INSERT INTO message VALUES ('m1', 's', 5, ?1)",
                          "INSERT INTO session_message VALUES ('m2', 's', 'assistant', 1, 5, ?1)",
                          "INSERT INTO session_message VALUES ('m3', 's', 'user', 2, 6, ?1)"}) {
    common::Stmt insert(db, sql);
    insert.bind(1, text);
    insert.run();
  }
  cli::agent::OpencodeFinds finds;
  int64_t cutoff = 0;
  std::string err;
  if (!cli::agent::readOpencodeV1(db, 0, &finds, &cutoff, &err) && err.empty()) std::abort();
  err.clear();
  if (!cli::agent::readOpencodeV2(db, 0, false, &finds, &cutoff, &err) && err.empty()) std::abort();
  return 0;
}
