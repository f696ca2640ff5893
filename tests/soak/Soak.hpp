#pragma once
// What the soak tests share: how long they run, the agents' files that grow
// under load (Claude Code transcripts, an opencode database), and the checks
// every suite ends with (integrity, each event once, each upload once).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/DevServer.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"

namespace soak {

using Env = std::map<std::string, std::optional<std::string>>;

const std::string kBin = VANTO_BIN_DIR;

// VANTO_SOAK=long selects the long forms (`make soak`); `make test` runs the short ones.
inline bool longForm() {
  const char* v = std::getenv("VANTO_SOAK");
  return v && std::string(v) == "long";
}

using vanto::testing::contents;

// The first column of the first row, -1 when the database cannot be read.
inline int64_t count(const std::string& db, const std::string& sql) {
  common::Db d;
  std::string err;
  if (!d.open(db, SQLITE_OPEN_READONLY, &err)) return -1;
  d.exec("PRAGMA busy_timeout=10000");
  common::Stmt q(d, sql);
  return q.step() == SQLITE_ROW ? q.int64(0) : -1;
}

inline std::string integrity(const std::string& db) {
  common::Db d;
  std::string err;
  if (!d.open(db, SQLITE_OPEN_READONLY, &err)) return err;
  d.exec("PRAGMA busy_timeout=10000");
  common::Stmt q(d, "PRAGMA integrity_check");
  return q.step() == SQLITE_ROW ? q.text(0) : "no answer";
}

// A Claude Code session whose transcript grows one prompt at a time; prompt
// n is stamped `base + n` seconds, so each line is one event of its own.
class Transcript {
 public:
  Transcript(std::string path, std::string session, std::string cwd, int64_t base)
      : path_(std::move(path)), session_(std::move(session)), cwd_(std::move(cwd)), base_(base) {}

  void append(int lines = 1) {
    std::string text;
    for (int i = 0; i < lines; ++i, ++written_) {
      char stamp[32];
      std::time_t t = base_ + written_;
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
      text +=
          nlohmann::json{
              {"type", "user"},
              {"message", {{"role", "user"}, {"content", "prompt " + std::to_string(written_)}}},
              {"uuid", session_ + "-" + std::to_string(written_)},
              {"timestamp", stamp},
              {"cwd", cwd_},
              {"sessionId", session_}}
              .dump() +
          "\n";
    }
    std::ofstream out(path_, std::ios::app);
    out << text;
    EXPECT_TRUE(out.flush().good()) << path_;
  }
  // The payload Claude Code hands the hook; SessionEnd is never held back
  // by the once-a-minute limit.
  std::string hookPayload() const {
    return nlohmann::json{{"session_id", session_},
                          {"transcript_path", path_},
                          {"cwd", cwd_},
                          {"hook_event_name", "SessionEnd"}}
        .dump();
  }
  const std::string& path() const { return path_; }
  const std::string& session() const { return session_; }
  int written() const { return written_; }

 private:
  std::string path_, session_, cwd_;
  int64_t base_;
  int written_ = 0;
};

// opencode 1.x's tables, as far as the reader relies on them, growing by one
// user message at a time (each one prompt event, a millisecond stamp apart).
class OpencodeDB {
 public:
  explicit OpencodeDB(std::string path, int64_t baseMs) : path_(std::move(path)), base_(baseMs) {
    common::Db db;
    std::string err;
    EXPECT_TRUE(db.open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
    EXPECT_TRUE(db.exec(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT NOT NULL);"
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, "
        "data TEXT);"
        "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, "
        "time_created INTEGER, data TEXT);"
        "INSERT INTO session VALUES ('oc', NULL, '/w/opencode');",
        &err))
        << err;
  }
  void append(int messages = 1) {
    common::Db db;
    std::string err;
    ASSERT_TRUE(db.open(path_, SQLITE_OPEN_READWRITE, &err)) << err;
    db.exec("PRAGMA busy_timeout=10000");
    std::string sql = "BEGIN;";
    for (int i = 0; i < messages; ++i, ++written_)
      sql += "INSERT INTO message VALUES ('m" + std::to_string(written_) + "', 'oc', " +
             std::to_string(base_ + written_ * 1000) + ", '{\"role\":\"user\"}');";
    ASSERT_TRUE(db.exec(sql + "COMMIT;", &err)) << err;
  }
  const std::string& path() const { return path_; }
  int written() const { return written_; }

 private:
  std::string path_;
  int64_t base_;
  int written_ = 0;
};

// Every agent row at most once, and `want` rows from each source.
inline void expectEachEventOnce(const std::string& db, const std::string& source, int64_t want) {
  EXPECT_EQ(count(db, "SELECT count(*) FROM heartbeat WHERE source = '" + source + "'"), want)
      << source;
  EXPECT_EQ(count(db, "SELECT count(*) FROM (SELECT 1 FROM heartbeat WHERE source = '" + source +
                          "' GROUP BY session, ts, title HAVING count(*) > 1)"),
            0)
      << source;
}

// The server holds each (device, id) once, and every row the database calls
// uploaded is among them.
inline void expectUploadedOnce(vanto::testing::DevServer& server, const std::string& db) {
  auto beats = server.heartbeats();
  ASSERT_TRUE(beats.is_array());
  std::map<std::pair<std::string, int64_t>, int> seen;
  std::set<int64_t> ids;
  for (const auto& b : beats) {
    int64_t id = std::stoll(b["row"]["id"].is_string() ? b["row"]["id"].get<std::string>()
                                                       : b["row"]["id"].dump());
    ++seen[{b.value("device", ""), id}];
    ids.insert(id);
  }
  for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << key.first << " " << key.second;
  common::Db d;
  std::string err;
  ASSERT_TRUE(d.open(db, SQLITE_OPEN_READONLY, &err)) << err;
  d.exec("PRAGMA busy_timeout=10000");
  common::Stmt q(d, "SELECT id FROM heartbeat WHERE synced = 1");
  int64_t missing = 0;
  while (q.step() == SQLITE_ROW) missing += !ids.count(q.int64(0));
  EXPECT_EQ(missing, 0);
}

}  // namespace soak
