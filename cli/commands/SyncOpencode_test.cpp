// `sync-opencode` run in-process against a database the test builds from the
// recorded opencode schema and rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "cli/Io.hpp"
#include "cli/commands/Sync.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

class SyncOpencodeTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp / "data"};
  ScopedEnv standalone{"ZARN_VANTO_STANDALONE", "1"};
  ScopedEnv debug{"ZARN_VANTO_DEBUG", std::nullopt};
  ScopedEnv db{"OPENCODE_DB", std::nullopt};
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv appdata{"APPDATA", std::nullopt};
  ScopedEnv local{"LOCALAPPDATA", std::nullopt};
  std::string state = tmp / "data/state/opencode-state.json";

  std::pair<int, std::string> run(Args args) {
    testing::Outcome o = testing::runCommand(DispatchSync, args);
    return {o.status, o.out + o.err};
  }
  void build(const std::string& path, const std::string& sql) {
    ASSERT_TRUE(common::makeDirs(std::filesystem::path(path).parent_path(), 0755, nullptr));
    common::Db w;
    ASSERT_TRUE(w.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    std::string err;
    ASSERT_TRUE(w.exec(sql, &err)) << err;
  }
  std::string recordedSQL() {
    std::string dir = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/opencode/";
    std::string schema, data;
    common::readFile(dir + "schema.sql", &schema, nullptr);
    common::readFile(dir + "data-real.sql", &data, nullptr);
    return schema + data;
  }
};

TEST_F(SyncOpencodeTest, BackfillThenIncrementalThenAll) {
  // The home default; an APPDATA folder without a database is passed over.
  ScopedEnv a("APPDATA", tmp / "roaming");
  ASSERT_TRUE(common::makeDirs(tmp / "roaming/opencode", 0755, nullptr));
  build(tmp / ".local/share/opencode/opencode.db", recordedSQL());
  // Both sessions write and edit hello.py within one second: 13 events, 11 rows.
  EXPECT_EQ(run({"sync-opencode", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 13 event(s) found, 11 new\n")));
  std::string text;
  ASSERT_TRUE(common::readFile(state, &text, nullptr));
  EXPECT_EQ(text, "{\n  \"after_ms\": 1797413894501,\n  \"v2_after_ms\": 0\n}");
  EXPECT_EQ(run({"sync-opencode", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 0 event(s) found, 0 new\n")));
  EXPECT_EQ(run({"sync-opencode", "--all", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 13 event(s) found, 0 new\n")));
  EXPECT_EQ(run({"sync-opencode", "--hook"}), std::make_pair(0, std::string()));
}

TEST_F(SyncOpencodeTest, NoDatabaseAnywhere) {
  EXPECT_EQ(run({"sync-opencode", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 0 event(s) found, 0 new\n")));
  EXPECT_FALSE(common::pathExists(state));
}

// A machine that ran opencode 1.x and then OpenCode 2: both lines' rows are
// read, each from its own cutoff, and none twice.
TEST_F(SyncOpencodeTest, BothSchemasInOneDatabase) {
  std::string dir = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/opencode/v2/";
  std::string schema, data;
  ASSERT_TRUE(common::readFile(dir + "schema-upgraded-from-v1.sql", &schema, nullptr));
  ASSERT_TRUE(common::readFile(dir + "data-upgraded-from-v1.sql", &data, nullptr));
  std::string db = tmp / ".local/share/opencode/opencode.db";
  build(db, schema + data);
  // 15 events of 1.x (11 rows, as in the 1.x test, and two more prompts) and 3 of 2.x
  // (2 rows: the write and the edit of hello.py fall in one second).
  EXPECT_EQ(run({"sync-opencode", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 18 event(s) found, 15 new\n")));
  std::string text;
  ASSERT_TRUE(common::readFile(state, &text, nullptr));
  EXPECT_EQ(text, "{\n  \"after_ms\": 1797414211367,\n  \"v2_after_ms\": 1797414339968\n}");
  EXPECT_EQ(run({"sync-opencode", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 0 event(s) found, 0 new\n")));
  // OpenCode 2 goes on in a session of its own.
  build(db,
        "INSERT INTO session_message VALUES ('msg_new', 'ses_d81c1bf52ffeeA1CsK94WlojOJ', "
        "'user', 99, 1797414400000, 1797414400000, '{\"text\":\"more\"}');");
  EXPECT_EQ(run({"sync-opencode", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 1 event(s) found, 1 new\n")));
  ASSERT_TRUE(common::readFile(state, &text, nullptr));
  EXPECT_EQ(text, "{\n  \"after_ms\": 1797414211367,\n  \"v2_after_ms\": 1797414400000\n}");
  EXPECT_EQ(run({"sync-opencode", "--all", "-v"}),
            std::make_pair(0, std::string("sync-opencode: 19 event(s) found, 0 new\n")));
}

// Whatever is wrong with opencode's database, the command says so with its
// prefix, writes no row and keeps both cutoffs.
TEST_F(SyncOpencodeTest, BadDatabasesFailAndChangeNothing) {
  std::string v2 =
      "CREATE TABLE session_v2 (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT);"
      "CREATE TABLE session_message (id TEXT PRIMARY KEY, session_id TEXT, type TEXT, seq "
      "INTEGER, time_created INTEGER, data TEXT);"
      "INSERT INTO session_v2 VALUES ('s', NULL, '/w');"
      "INSERT INTO session_message VALUES ('m1', 's', 'user', 1, 100, '{\"text\":\"hi\"}');";
  auto tool = [](const std::string& item) {
    return "INSERT INTO session_message VALUES ('m2', 's', 'assistant', 2, 200, "
           "'{\"time\":{\"completed\":201},\"content\":[" +
           item + "]}');";
  };
  std::string db = tmp / "opencode.db";
  const std::string notJSON =
      "The JSON document has an improper structure: missing or superfluous commas, braces, "
      "missing keys, etc.";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"not SQLite",
       [&] { ASSERT_TRUE(common::writeFile(db, std::string(4096, 'x'), 0644, nullptr)); },
       "sync-opencode: file is not a database\n"},
      {"neither schema", [&] { build(db, "CREATE TABLE session_v2 (id TEXT PRIMARY KEY);"); },
       "sync-opencode: " + db +
           " is not an opencode database: it has neither the session, message and part tables of "
           "opencode 1.x nor the session_v2 and session_message tables of OpenCode 2\n"},
      {"invalid JSON",
       [&] { build(db, v2 + "INSERT INTO session_message VALUES ('m2','s','user',2,200,'{');"); },
       "sync-opencode: message m2 holds data that is not JSON (" + notJSON + ")\n"},
      {"unknown content", [&] { build(db, v2 + tool(R"({"type":"image"})")); },
       "sync-opencode: message m2 holds content of unknown type \"image\"\n"},
      {"missing path",
       [&] {
         build(
             db,
             v2 +
                 tool(
                     R"({"type":"tool","name":"write","state":{"status":"completed","input":{}}})"));
       },
       "sync-opencode: message m2: a completed write call has no path\n"},
  };
  ScopedEnv explicitDB("OPENCODE_DB", db);
  const std::string saved = "{\n  \"after_ms\": 5,\n  \"v2_after_ms\": 6\n}";
  for (const auto& c : cases) {
    std::filesystem::remove(db);
    c.make();
    ASSERT_TRUE(common::makeDirs(tmp / "data/state", 0755, nullptr));
    ASSERT_TRUE(common::writeFile(state, saved, 0644, nullptr));
    EXPECT_EQ(run({"sync-opencode"}), std::make_pair(2, c.message)) << c.name;
    std::string kept;
    common::readFile(state, &kept, nullptr);
    EXPECT_EQ(kept, saved) << c.name;
    EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db")) << c.name;
  }
  // Run by sync, the failure is sync's.
  EXPECT_EQ(run({"sync"}), std::make_pair(2, "sync:" + cases[4].message.substr(14)));
}

// opencode holds a write lock longer than the read waits.
TEST_F(SyncOpencodeTest, LockedDatabaseFailsAfterWaiting) {
  std::string db = tmp / "opencode.db";
  ScopedEnv explicitDB("OPENCODE_DB", db);
  build(db, recordedSQL());
  common::Db running;
  ASSERT_TRUE(running.open(db, SQLITE_OPEN_READWRITE, nullptr));
  ASSERT_TRUE(running.exec("BEGIN EXCLUSIVE"));
  EXPECT_EQ(run({"sync-opencode"}),
            std::make_pair(2, std::string("sync-opencode: database is locked\n")));
  EXPECT_FALSE(common::pathExists(state));
  EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db"));
}

}  // namespace
}  // namespace cli
