// The OpenCode 2 tables, on small databases written here and on the ones a
// real OpenCode 2.2.5 left (fresh, and upgraded from opencode 1.19.5).

#include <gtest/gtest.h>

#include "cli/agent/OpencodeDB.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::TempDir;

struct Got {
  int64_t ms;
  std::string entity, session, dir;
  bool operator==(const Got&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << g.ms << " " << g.session << " " << g.dir << " '" << g.entity << "'";
}
std::ostream& operator<<(std::ostream& os, const OpencodeCutoffs& c) {
  return os << "{" << c.v1Ms << ", " << c.v2Ms << "}";
}

void exec(const std::string& path, const std::string& sql) {
  common::Db db;
  ASSERT_TRUE(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
  std::string err;
  ASSERT_TRUE(db.exec(sql, &err)) << err;
}

// OpenCode 2's two tables, as far as the reader relies on them.
constexpr const char* kSchema =
    "CREATE TABLE session_v2 (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT NOT NULL);"
    "CREATE TABLE session_message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, type TEXT NOT "
    "NULL, seq INTEGER NOT NULL, time_created INTEGER NOT NULL, data TEXT NOT NULL);"
    "CREATE INDEX session_message_time_created_idx ON session_message (time_created);";

std::string message(const std::string& id, const std::string& session, const std::string& type,
                    int64_t ms, const std::string& data) {
  static int seq = 0;
  std::string quoted;
  for (char c : data) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return "INSERT INTO session_message VALUES ('" + id + "','" + session + "','" + type + "'," +
         std::to_string(++seq) + "," + std::to_string(ms) + ",'" + quoted + "');";
}
// An assistant message whose content is one tool call, finished.
std::string call(const std::string& id, const std::string& session, int64_t ms,
                 const std::string& tool, const std::string& state, int64_t toolMs = 0) {
  std::string time = toolMs ? R"(,"time":{"created":)" + std::to_string(toolMs) + "}" : "";
  return message(id, session, "assistant", ms,
                 R"({"time":{"created":)" + std::to_string(ms) + R"(,"completed":)" +
                     std::to_string(ms + 50) + R"(},"content":[{"type":"tool","name":")" + tool +
                     R"(","state":)" + state + time + "}]}");
}
std::string prompt(const std::string& id, const std::string& session, int64_t ms) {
  return message(id, session, "user", ms, R"({"text":"hi","files":[]})");
}

bool readDB(const std::string& db, OpencodeCutoffs after, std::vector<Got>* got,
            OpencodeCutoffs* cutoff, std::string* err) {
  OpencodeFound found;
  if (!readOpencodeDB(db, after, &found, cutoff, err)) return false;
  got->clear();
  for (const auto& e : found.events()) {
    EXPECT_EQ(e.Source, "opencode-db");
    EXPECT_EQ(e.Tool, "opencode");
    got->push_back({static_cast<int64_t>(e.TS * 1000 + 0.5), e.Entity, e.Session, e.Dir});
  }
  return true;
}
std::vector<Got> read(const std::string& db, OpencodeCutoffs after, OpencodeCutoffs* cutoff) {
  std::vector<Got> got;
  std::string err;
  EXPECT_TRUE(readDB(db, after, &got, cutoff, &err)) << err;
  return got;
}

TEST(OpencodeV2, EditsAndPromptsAfterTheCutoff) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  exec(
      db,
      std::string(kSchema) +
          "INSERT INTO session_v2 VALUES ('s1', NULL, '/w'), ('child', 's1', '/w/sub');" +
          prompt("m1", "s1", 1000) +
          call("m2", "s1", 1100, "write", R"({"status":"completed","input":{"path":"/w/a.go"}})",
               1120) +
          call(
              "m3", "s1", 1200, "edit",
              R"({"status":"completed","input":{"path":"/w/a.go"},"metadata":{"files":[{"file":"a.go"}]}})") +
          call("m4", "s1", 1300, "read", R"({"status":"completed","input":{"path":"/w/r.go"}})") +
          call("m5", "s1", 1400, "write", R"({"status":"error","input":{}})") +
          call("m6", "s1", 1500, "write", R"({"status":"running","input":{"path":"/w/x.go"}})") +
          call("m7", "s1", 1600, "write",
               R"({"status":"completed","input":{"path":"/tmp/scratch.go"}})") +
          // A patch names files relative to the session's folder.
          call(
              "m8", "s1", 1700, "patch",
              R"({"status":"completed","input":{"patchText":"*** Begin Patch"},"metadata":{"files":[{"file":"b.go"},{"file":"/abs/c.go"},{"file":"d/e.go"}]}})") +
          call("m9", "s1", 1800, "bash", R"({"status":"completed","input":{"command":"ls"}})") +
          // A sub-agent: OpenCode writes its opening prompt; its edits are the agent's work.
          prompt("c1", "child", 1900) +
          call("c2", "child", 1950, "write",
               R"({"status":"completed","input":{"path":"/w/sub/NOTES.md"}})") +
          message(
              "m10", "s1", "assistant", 2000,
              R"({"time":{"completed":2100},"content":[{"type":"reasoning","text":"x"},{"type":"text","text":"done"}]})") +
          message("m11", "s1", "idle", 2200, R"({"outcome":"succeeded"})") +
          prompt("m12", "s1", 2300));

  std::vector<Got> want = {
      {1000, "", "s1", "/w"},
      {1120, "/w/a.go", "s1", "/w"},  // at the tool call's own time
      {1200, "/w/a.go", "s1", "/w"},
      {1700, "/w/b.go", "s1", "/w"},
      {1700, "/abs/c.go", "s1", "/w"},
      {1700, "/w/d/e.go", "s1", "/w"},
      {1950, "/w/sub/NOTES.md", "child", "/w/sub"},
      {2300, "", "s1", "/w"},
  };
  OpencodeCutoffs cutoff;
  EXPECT_EQ(read(db, {}, &cutoff), want);
  EXPECT_EQ(cutoff, (OpencodeCutoffs{0, 2300}));
  EXPECT_EQ(read(db, {5, 1600}, &cutoff), (std::vector<Got>(want.begin() + 3, want.end())));
  EXPECT_EQ(cutoff, (OpencodeCutoffs{5, 2300}));
  EXPECT_TRUE(read(db, {0, 2300}, &cutoff).empty());
  EXPECT_EQ(cutoff, (OpencodeCutoffs{0, 2300}));
}

// A backfill's rows are parsed on a second thread, a megabyte at a time: what
// it reads across many of those, and a bad row far into them, come out as if
// read one by one.
TEST(OpencodeV2, LongHistoryReadInChunks) {
  constexpr int kMessages = 3000;  // about 3 MB of rows
  auto history = [](const std::string& bad) {
    return std::string(kSchema) +
           "INSERT INTO session_v2 VALUES ('s0', NULL, '/w0'), ('s1', NULL, '/w1');"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kMessages - 1) +
           ") INSERT INTO session_message SELECT 'm' || i, 's' || (i % 3), 'assistant', i, "
           "1000 + i, CASE WHEN 'm' || i IN (" +
           bad +
           ") THEN '{\"content\":[{\"type\":\"hologram\"}]}' ELSE "
           "'{\"time\":{\"completed\":1},\"content\":[{\"type\":\"text\",\"text\":\"' || "
           "printf('%.1000c', 'x') || '\"},{\"type\":\"tool\",\"name\":\"write\",\"state\":"
           "{\"status\":\"completed\",\"input\":{\"path\":\"f' || i || '\"}},\"time\":"
           "{\"created\":' || (100000 - i) || '}}]}' END FROM n;";
  };
  TempDir tmp;
  exec(tmp / "good.db", history("''"));
  OpencodeCutoffs cutoff;
  std::vector<Got> got = read(tmp / "good.db", {}, &cutoff);
  // Session s2 does not exist: its messages are nobody's work.
  ASSERT_EQ(got.size(), 2000u);
  // Later messages made their calls earlier: the events come sorted by time.
  int previous = -1;
  for (const Got& g : got) {
    EXPECT_GT(g.ms, previous);
    previous = static_cast<int>(g.ms);
    int i = 100000 - static_cast<int>(g.ms);
    EXPECT_EQ(g.entity, "/w" + std::to_string(i % 3) + "/f" + std::to_string(i));
    EXPECT_EQ(g.session, "s" + std::to_string(i % 3));
  }
  EXPECT_EQ(cutoff.v2Ms, 1000 + kMessages - 2);  // the newest message of a session

  // Two bad messages chunks apart: the first one read is the one named,
  // whichever parsing thread gets to it.
  exec(tmp / "bad.db", history("'m2500', 'm2990'"));
  std::string err;
  EXPECT_FALSE(readDB(tmp / "bad.db", {}, &got, &cutoff, &err));
  EXPECT_EQ(err, "message m2500 holds content of unknown type \"hologram\"");
}

// OpenCode rewrites an assistant message's row while the model streams: the
// cutoff stays before it until it is finished, so a call it gains later is
// read on the next run; what was read already is read again (the unique index
// takes it once).
TEST(OpencodeV2, MessageStillBeingWritten) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  exec(
      db,
      std::string(kSchema) + "INSERT INTO session_v2 VALUES ('s', NULL, '/w');" +
          prompt("m1", "s", 1000) +
          message(
              "m2", "s", "assistant", 1100,
              R"({"time":{"created":1100},"content":[{"type":"tool","name":"write","state":{"status":"completed","input":{"path":"/w/a"}},"time":{"created":1150}}]})") +
          prompt("m3", "s", 1200));
  OpencodeCutoffs cutoff;
  EXPECT_EQ(
      read(db, {}, &cutoff),
      (std::vector<Got>{{1000, "", "s", "/w"}, {1150, "/w/a", "s", "/w"}, {1200, "", "s", "/w"}}));
  EXPECT_EQ(cutoff.v2Ms, 1099);
  exec(
      db,
      R"(UPDATE session_message SET data = '{"time":{"created":1100,"completed":1300},"content":[{"type":"tool","name":"write","state":{"status":"completed","input":{"path":"/w/a"}},"time":{"created":1150}},{"type":"tool","name":"edit","state":{"status":"completed","input":{"path":"/w/b"}},"time":{"created":1250}}]}' WHERE id = 'm2')");
  EXPECT_EQ(read(db, cutoff, &cutoff),
            (std::vector<Got>{
                {1150, "/w/a", "s", "/w"}, {1200, "", "s", "/w"}, {1250, "/w/b", "s", "/w"}}));
  EXPECT_EQ(cutoff.v2Ms, 1200);
}

TEST(OpencodeV2, BadRowsFailTheRead) {
  struct Case {
    const char* name;
    std::string rows;
    std::string error;
  } cases[] = {
      {"data that is not JSON", message("m1", "s", "assistant", 1000, "{\"content\":[{"),
       "message m1 holds data that is not JSON (The JSON document has an improper structure: "
       "missing or superfluous commas, braces, missing keys, etc.)"},
      {"a user message that is not JSON", message("m1", "s", "user", 1000, "not json"),
       "message m1 holds data that is not JSON (Problem while parsing an atom starting with the "
       "letter 'n')"},
      {"unknown content",
       message("m1", "s", "assistant", 1000,
               R"({"time":{"completed":1},"content":[{"type":"hologram"}]})"),
       "message m1 holds content of unknown type \"hologram\""},
      {"content without a type",
       message("m1", "s", "assistant", 1000, R"({"time":{"completed":1},"content":[{"x":1}]})"),
       "message m1 holds content of unknown type \"\""},
      {"a write without a path",
       call("m1", "s", 1000, "write", R"({"status":"completed","input":{"content":"x"}})"),
       "message m1: a completed write call has no path"},
      {"an edit with an empty path",
       call("m1", "s", 1000, "edit", R"({"status":"completed","input":{"path":""}})"),
       "message m1: a completed edit call has no path"},
      {"a patch without files",
       call("m1", "s", 1000, "patch", R"({"status":"completed","input":{"patchText":"x"}})"),
       "message m1: a completed patch call names no files"},
      {"a patch file without a path",
       call("m1", "s", 1000, "patch",
            R"({"status":"completed","metadata":{"files":[{"file":"a"},{"status":"added"}]}})"),
       "message m1: a completed patch call names no files"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    std::string db = tmp / "opencode.db";
    exec(db, std::string(kSchema) + "INSERT INTO session_v2 VALUES ('s', NULL, '/w');" +
                 prompt("m0", "s", 500) + c.rows);
    std::vector<Got> got;
    OpencodeCutoffs cutoff{-1, -1};
    std::string err;
    EXPECT_FALSE(readDB(db, {}, &got, &cutoff, &err)) << c.name;
    EXPECT_EQ(err, c.error) << c.name;
  }
}

std::string recorded(const std::string& name) {
  std::string text;
  EXPECT_TRUE(
      common::readFile(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/opencode/v2/" + name,
                       &text, nullptr));
  return text;
}

TEST(OpencodeV2, RecordedDatabase) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  exec(db, recorded("schema.sql") + recorded("data-real.sql") + "PRAGMA journal_mode=WAL;");
  const std::string s = "ses_d81c1f711ffeGlLGIk7MRG1X1E", dir = "/home/dev/src/demo2";
  OpencodeCutoffs cutoff;
  EXPECT_EQ(read(db, {}, &cutoff), (std::vector<Got>{{1797414325650, "", s, dir},
                                                     {1797414325772, dir + "/hello.py", s, dir},
                                                     {1797414325941, dir + "/hello.py", s, dir}}));
  EXPECT_EQ(cutoff, (OpencodeCutoffs{0, 1797414326251}));
}

// A machine that ran opencode 1.19.5 and then OpenCode 2.2.5: the 1.x tables
// keep their rows, which 2.x also copied into its own; each row is read once.
TEST(OpencodeV2, UpgradedFromV1) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  exec(db, recorded("schema-upgraded-from-v1.sql") + recorded("data-upgraded-from-v1.sql") +
               "PRAGMA journal_mode=WAL;");
  OpencodeCutoffs cutoff;
  std::vector<Got> all = read(db, {}, &cutoff);
  EXPECT_EQ(cutoff, (OpencodeCutoffs{1797414211367, 1797414339968}));
  // The 1.x reader alone: its cutoff past everything it has.
  std::vector<Got> v1 = read(db, {0, INT64_MAX}, &cutoff);
  // The 2.x reader alone.
  std::vector<Got> v2 = read(db, {INT64_MAX, 0}, &cutoff);
  const std::string s = "ses_d81c1bf52ffeeA1CsK94WlojOJ", dir = "/home/dev/src/demo-proj";
  EXPECT_EQ(v2, (std::vector<Got>{{1797414339169, "", s, dir},
                                  {1797414339450, dir + "/hello.py", s, dir},
                                  {1797414339625, dir + "/hello.py", s, dir}}));
  EXPECT_EQ(all.size(), v1.size() + v2.size());
  EXPECT_EQ(v1.size(), 15u);
}

// The cheap test that lets a run with nothing to do end before any row is
// parsed must never say "nothing" where the reader would find something.
TEST(OpencodeV2, NothingNewIsSeenWithoutReading) {
  const std::string v1Dir = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/opencode/";
  std::string v1Schema, v1Data;
  common::readFile(v1Dir + "schema.sql", &v1Schema, nullptr);
  common::readFile(v1Dir + "data-real.sql", &v1Data, nullptr);
  // opencode 1.x keeps its cutoff at the last event it kept, so the parts
  // that close a turn (its last text) are looked at again on every run: only
  // OpenCode 2's cutoff lets the test be exact.
  const struct {
    const char* name;
    std::string sql;
    bool exact;
  } databases[] = {
      {"opencode 1.x", v1Schema + v1Data, false},
      {"OpenCode 2", recorded("schema.sql") + recorded("data-real.sql"), true},
      {"upgraded", recorded("schema-upgraded-from-v1.sql") + recorded("data-upgraded-from-v1.sql"),
       false},
  };
  for (const auto& d : databases) {
    TempDir tmp;
    std::string db = tmp / "opencode.db";
    exec(db, d.sql);
    OpencodeCutoffs cutoff, next;
    ASSERT_FALSE(read(db, {}, &cutoff).empty()) << d.name;
    EXPECT_TRUE(opencodeMayHaveNew(db, {})) << d.name;
    EXPECT_TRUE(read(db, cutoff, &next).empty()) << d.name;
    EXPECT_EQ(opencodeMayHaveNew(db, cutoff), !d.exact) << d.name;
    EXPECT_FALSE(opencodeMayHaveNew(db, {INT64_MAX, INT64_MAX})) << d.name;
  }
  // A message still being written holds the cutoff back, so it is looked at again.
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  exec(db, std::string(kSchema) + "INSERT INTO session_v2 VALUES ('s', NULL, '/w');" +
               prompt("m1", "s", 1000) +
               message("m2", "s", "assistant", 1100, R"({"time":{"created":1100},"content":[]})"));
  OpencodeCutoffs cutoff;
  read(db, {}, &cutoff);
  EXPECT_TRUE(opencodeMayHaveNew(db, cutoff));
  exec(db, "UPDATE session_message SET data = '{\"time\":{\"completed\":1200}}' WHERE id = 'm2'");
  read(db, cutoff, &cutoff);
  EXPECT_FALSE(opencodeMayHaveNew(db, cutoff));
  exec(db, prompt("m3", "s", 1300));
  EXPECT_TRUE(opencodeMayHaveNew(db, cutoff));
  // Whatever is doubtful is left to the reader to report.
  common::writeFile(tmp / "junk.db", std::string(4096, 'x'), 0644, nullptr);
  exec(tmp / "other.db", "CREATE TABLE session_v2 (id TEXT);");
  for (const std::string& doubtful : {tmp / "missing.db", tmp / "junk.db", tmp / "other.db"})
    EXPECT_TRUE(opencodeMayHaveNew(doubtful, {INT64_MAX, INT64_MAX})) << doubtful;
}

}  // namespace
}  // namespace cli::agent
