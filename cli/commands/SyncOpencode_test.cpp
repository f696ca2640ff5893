// `sync-opencode` run in-process against a database the test builds from the
// recorded opencode schema and rows.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/Registry.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/testing/TempDir.hpp"

namespace cli {
namespace {
using common::testing::ScopedEnv;
using common::testing::TempDir;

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
    testing::Outcome o = testing::runCommand(Dispatch, args);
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
  EXPECT_EQ(text, "{\n  \"after_ms\": 1797413894501\n}");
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

TEST_F(SyncOpencodeTest, AnotherSchemaFailsAndKeepsTheCutoff) {
  ScopedEnv explicitDB("OPENCODE_DB", tmp / "v2.db");
  build(tmp / "v2.db", "CREATE TABLE session_v2 (id TEXT PRIMARY KEY);");
  ASSERT_TRUE(common::makeDirs(tmp / "data/state", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(state, "{\n  \"after_ms\": 5\n}", 0644, nullptr));
  auto [status, text] = run({"sync-opencode"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(text, "sync-opencode: no such table: part\n");
  std::string kept;
  common::readFile(state, &kept, nullptr);
  EXPECT_EQ(kept, "{\n  \"after_ms\": 5\n}");
}

}  // namespace
}  // namespace cli
