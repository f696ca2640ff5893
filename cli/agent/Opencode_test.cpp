#include "cli/agent/OpencodeDB.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

// opencode 1.x's three tables, as far as the reader relies on them.
void makeDB(const std::string& path, const std::string& rows) {
  common::Db db;
  ASSERT_TRUE(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
  std::string err;
  ASSERT_TRUE(
      db.exec("CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT NOT NULL);"
              "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, "
              "data TEXT);"
              "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, "
              "time_created INTEGER, data TEXT);" +
                  rows,
              &err))
      << err;
}

std::string tool(const std::string& id, const std::string& session, int64_t ms,
                 const std::string& name, const std::string& state) {
  return "INSERT INTO part VALUES ('" + id + "','m','" + session + "'," + std::to_string(ms) +
         ",'{\"type\":\"tool\",\"tool\":\"" + name + "\",\"state\":" + state + "}');";
}
std::string message(const std::string& id, const std::string& session, int64_t ms,
                    const std::string& role) {
  return "INSERT INTO message VALUES ('" + id + "','" + session + "'," + std::to_string(ms) +
         ",'{\"role\":\"" + role + "\"}');";
}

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

std::vector<Got> read(const std::string& db, OpencodeCutoffs after, OpencodeCutoffs* cutoff) {
  OpencodeFound found;
  std::string err;
  EXPECT_TRUE(readOpencodeDB(db, after, &found, cutoff, &err)) << err;
  std::vector<Got> out;
  for (const auto& e : found.events()) {
    EXPECT_EQ(e.Tool, "opencode");
    EXPECT_EQ(e.App, "opencode");
    EXPECT_EQ(e.Source, "opencode-db");
    EXPECT_EQ(e.Branch, "");
    out.push_back({static_cast<int64_t>(e.TS * 1000 + 0.5), e.Entity, e.Session, e.Dir});
  }
  return out;
}

TEST(Opencode, EditsAndPromptsAfterTheCutoff) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  makeDB(
      db,
      "INSERT INTO session VALUES ('s1', NULL, '/w'), ('child', 's1', '/w');" +
          message("m1", "s1", 1000, "user") + message("m2", "s1", 1500, "assistant") +
          tool("p1", "s1", 1000, "edit", R"({"input":{"filePath":"/w/a.go"}})") +
          tool("p2", "s1", 1200, "write", R"({"input":{"file_path":"/w/b.go"}})") +
          tool("p3", "s1", 1300, "read", R"({"input":{"filePath":"/w/c.go"}})") +
          tool("p4", "s1", 1400, "write", R"({"input":{"filePath":"/tmp/scratch"}})") +
          tool("p5", "s1", 1450, "edit", R"({"input":{"filePath":"/private/var/folders/x"}})") +
          tool("p6", "s1", 1460, "edit", R"({"input":{}})") +
          tool(
              "p7", "s1", 1700, "apply_patch",
              R"({"input":{"patchText":"..."},"metadata":{"files":[{"filePath":"/w/d.go"},{"filePath":"/tmp/e"},"/w/str"]}})") +
          tool("p8", "child", 1800, "write", R"({"input":{"filePath":"/w/notes.md"}})") +
          message("m3", "child", 1750, "user") + message("m4", "s1", 2000, "user") +
          "INSERT INTO part VALUES ('p9','m','s1',2100,'{\"type\":\"text\",\"text\":\"x\"}');");

  OpencodeCutoffs cutoff;
  std::vector<Got> want = {
      {1000, "/w/a.go", "s1", "/w"},  // the edit before the prompt of the same moment
      {1000, "", "s1", "/w"},
      {1200, "/w/b.go", "s1", "/w"},
      {1700, "/w/d.go", "s1", "/w"},
      {1800, "/w/notes.md", "child", "/w"},  // sub-agents' edits count; their prompts do not
      {2000, "", "s1", "/w"},
  };
  EXPECT_EQ(read(db, {}, &cutoff), want);
  EXPECT_EQ(cutoff, (OpencodeCutoffs{2000, 0}));

  EXPECT_EQ(read(db, {1200, 0}, &cutoff), (std::vector<Got>(want.begin() + 3, want.end())));
  EXPECT_TRUE(read(db, {2000, 0}, &cutoff).empty());
  EXPECT_EQ(cutoff, (OpencodeCutoffs{2000, 0}));
}

TEST(Opencode, RecordedDatabase) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  std::string dir = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/opencode/";
  std::string schema, data;
  ASSERT_TRUE(common::readFile(dir + "schema.sql", &schema, nullptr));
  ASSERT_TRUE(common::readFile(dir + "data-real.sql", &data, nullptr));
  {
    common::Db w;
    ASSERT_TRUE(w.open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    ASSERT_TRUE(w.exec(schema + data + "PRAGMA journal_mode=WAL;"));
  }
  // opencode is running: its connection stays open while we read.
  common::Db running;
  ASSERT_TRUE(running.open(db, SQLITE_OPEN_READWRITE, nullptr));
  ASSERT_TRUE(running.exec("BEGIN; SELECT count(*) FROM session;"));

  const std::string main = "ses_d81ccaadfffeOJp736NTRMKTwb", sub = "ses_d81cc9d7effehL9ADht6rwzO4Y",
                    patch = "ses_d81ca636cffesgRwV673Dlf21Z",
                    plain = "ses_d81c88f87ffe3dcaIUWifK6gnP",
                    plainSub = "ses_d81c886caffepCCgU8bMShrb0Y";
  const std::string demo = "/home/dev/src/demo-proj", plainDir = "/home/dev/src/plain-dir";
  std::vector<Got> want = {
      {1797413623138, "", main, demo},
      {1797413626012, demo + "/hello.py", main, demo},
      {1797413626188, demo + "/hello.py", main, demo},
      {1797413626587, demo + "/NOTES.md", sub, demo},
      {1797413699410, "", main, demo},
      {1797413700839, demo + "/hello.py", main, demo},
      {1797413772491, "", patch, demo},
      {1797413774453, demo + "/PATCHED.txt", patch, demo},
      {1797413774453, demo + "/README.md", patch, demo},
      {1797413892262, "", plain, plainDir},
      {1797413894252, plainDir + "/hello.py", plain, plainDir},
      {1797413894319, plainDir + "/hello.py", plain, plainDir},
      {1797413894501, plainDir + "/NOTES.md", plainSub, plainDir},
  };
  OpencodeCutoffs cutoff;
  EXPECT_EQ(read(db, {}, &cutoff), want);
  EXPECT_EQ(cutoff, (OpencodeCutoffs{1797413894501, 0}));
}

TEST(Opencode, NeitherSchemaFails) {
  TempDir tmp;
  std::string db = tmp / "opencode.db";
  {
    common::Db w;
    ASSERT_TRUE(w.open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    // Half of each: neither line of opencode wrote this.
    ASSERT_TRUE(w.exec("CREATE TABLE session_v2 (id TEXT); CREATE TABLE part (id TEXT);"));
  }
  OpencodeFound found;
  OpencodeCutoffs cutoff;
  std::string err;
  EXPECT_FALSE(readOpencodeDB(db, {42, 43}, &found, &cutoff, &err));
  EXPECT_EQ(err, db + " is not an opencode database: it has neither the session, message and part "
                      "tables of opencode 1.x nor the session_v2 and session_message tables of "
                      "OpenCode 2");
  EXPECT_FALSE(readOpencodeDB(tmp / "missing/opencode.db", {42, 43}, &found, &cutoff, &err));
}

TEST(Opencode, DatabaseCandidates) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp / "home");
  ScopedEnv a("OPENCODE_DB", std::nullopt), b("XDG_DATA_HOME", std::nullopt),
      c("APPDATA", std::nullopt), d("LOCALAPPDATA", std::nullopt);
  std::string homeDB = tmp / "home/.local/share/opencode/opencode.db";
  EXPECT_EQ(opencodeDBCandidates(), std::vector<std::string>{homeDB});
  EXPECT_EQ(OpencodeDBPath(), homeDB);

  ScopedEnv e("OPENCODE_DB", tmp / "explicit.db"), f("XDG_DATA_HOME", tmp / "xdg"),
      g("APPDATA", tmp / "roaming"), h("LOCALAPPDATA", tmp / "local");
  EXPECT_EQ(opencodeDBCandidates(),
            (std::vector<std::string>{tmp / "explicit.db", tmp / "xdg/opencode/opencode.db",
                                      tmp / "roaming/opencode/opencode.db",
                                      tmp / "local/opencode/opencode.db", homeDB}));
  // None exists: the last. An APPDATA folder without a database is passed over.
  EXPECT_EQ(OpencodeDBPath(), homeDB);
  ASSERT_TRUE(common::makeDirs(tmp / "roaming/opencode", 0755, nullptr));
  ASSERT_TRUE(common::makeDirs(tmp / "local/opencode", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(tmp / "local/opencode/opencode.db", "", 0644, nullptr));
  EXPECT_EQ(OpencodeDBPath(), tmp / "local/opencode/opencode.db");
  ASSERT_TRUE(common::writeFile(tmp / "roaming/opencode/opencode.db", "", 0644, nullptr));
  EXPECT_EQ(OpencodeDBPath(), tmp / "roaming/opencode/opencode.db");
  ASSERT_TRUE(common::makeDirs(tmp / "xdg/opencode", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(tmp / "xdg/opencode/opencode.db", "", 0644, nullptr));
  EXPECT_EQ(OpencodeDBPath(), tmp / "xdg/opencode/opencode.db");
  ASSERT_TRUE(common::writeFile(tmp / "explicit.db", "", 0644, nullptr));
  EXPECT_EQ(OpencodeDBPath(), tmp / "explicit.db");
}

TEST(Opencode, NoDatabaseIsNoError) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path());
  ScopedEnv data("ZARN_VANTO_DIR", tmp / "data");
  ScopedEnv a("OPENCODE_DB", std::nullopt), b("XDG_DATA_HOME", std::nullopt),
      c("APPDATA", std::nullopt), d("LOCALAPPDATA", std::nullopt);
  OpencodeFound found;
  OpencodeCutoffs cutoff{-1, -1};
  EXPECT_TRUE(SyncOpencode(false, &found, &cutoff, nullptr));
  EXPECT_EQ(found.size(), 0u);
  EXPECT_EQ(cutoff, OpencodeCutoffs{});
}

TEST(Opencode, ScratchPaths) {
  for (const char* p : {"/tmp/x", "/private/tmp/x", "/var/folders/ab/x", "/private/var/folders/x",
                        "C:\\Users\\me\\AppData\\Local\\Temp\\x", "c:\\WINDOWS\\Temp\\y"})
    EXPECT_TRUE(isScratch(p)) << p;
  for (const char* p : {"/home/u/tmp/x", "/tmpfile", "/Users/me/var/folders", "tmp/x", ""})
    EXPECT_FALSE(isScratch(p)) << p;
}

TEST(Opencode, CutoffState) {
  TempDir tmp;
  ScopedEnv data("ZARN_VANTO_DIR", tmp / "data");
  EXPECT_EQ(loadOpencodeState(), OpencodeCutoffs{});
  ASSERT_TRUE(saveOpencodeState({1797413894501, 1797414340050}, nullptr));
  std::string text;
  ASSERT_TRUE(common::readFile(tmp / "data/state/opencode-state.json", &text, nullptr));
  EXPECT_EQ(text, "{\n  \"after_ms\": 1797413894501,\n  \"v2_after_ms\": 1797414340050\n}");
  struct stat st;
  ASSERT_EQ(::stat((tmp / "data/state/opencode-state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(loadOpencodeState(), (OpencodeCutoffs{1797413894501, 1797414340050}));
  // A state file written before OpenCode 2 was read.
  ASSERT_TRUE(common::writeFile(tmp / "data/state/opencode-state.json", "{\"after_ms\": 7}", 0644,
                                nullptr));
  EXPECT_EQ(loadOpencodeState(), (OpencodeCutoffs{7, 0}));
  ASSERT_TRUE(common::writeFile(tmp / "data/state/opencode-state.json", "{oops", 0644, nullptr));
  EXPECT_EQ(loadOpencodeState(), OpencodeCutoffs{});
}

}  // namespace
}  // namespace cli::agent
