#include "cli/store/DB.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

int64_t scalar(const common::Db& db, const std::string& sql) {
  common::Stmt q(db, sql);
  EXPECT_TRUE(q.ok()) << q.error();
  return q.step() == SQLITE_ROW ? q.int64(0) : -1;
}

TEST(CliDB, ReadOnlyOpenOfAMissingFileFailsAndCreatesNothing) {
  TempDir tmp;
  ScopedEnv dir("ZARN_VANTO_DIR", tmp.path());
  std::string err;
  EXPECT_EQ(DB::Open(&err), nullptr);
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(common::pathExists(tmp / "vanto.db"));
}

TEST(CliDB, ReadWriteOpenCreatesTheEventSchema) {
  TempDir tmp;
  ScopedEnv dir("ZARN_VANTO_DIR", tmp.path());
  std::ostringstream diag;
  std::string err;
  auto db = DB::OpenRW(diag, &err);
  ASSERT_NE(db, nullptr) << err;
  EXPECT_EQ(diag.str(), "");
  for (const char* c :
       {"id", "branch", "project_name", "repo", "synced", "source", "session", "inferred"})
    EXPECT_TRUE(db->hasColumn(c)) << c;
  EXPECT_FALSE(db->hasColumn("nope"));
  EXPECT_EQ(db->conn().busyTimeoutMs(), 5000);
  common::Stmt mode(db->conn(), "PRAGMA journal_mode");
  ASSERT_EQ(mode.step(), SQLITE_ROW);
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(
      scalar(db->conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_heartbeat_event'"),
      1);
  db->Close();

  auto ro = DB::Open(&err);
  ASSERT_NE(ro, nullptr) << err;
  EXPECT_EQ(ro->conn().busyTimeoutMs(), 2000);
  EXPECT_FALSE(ro->conn().exec("INSERT INTO heartbeat(ts, active) VALUES(1, 1)", &err));
}

TEST(CliDB, SchemaStepUpgradesAnOldTableAndDropsTheRetiredIndex) {
  TempDir tmp;
  std::string err;
  {
    common::Db old;
    ASSERT_TRUE(old.open(tmp / "vanto.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
    ASSERT_TRUE(old.exec(
        "CREATE TABLE heartbeat (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
        " active INTEGER NOT NULL, idle_seconds INTEGER NOT NULL DEFAULT 0, app TEXT,"
        " app_id TEXT, title TEXT, site TEXT, site_url TEXT, tool TEXT, project TEXT,"
        " duration_ms INTEGER, counted INTEGER NOT NULL DEFAULT 0,"
        " agent_active INTEGER NOT NULL DEFAULT 0, branch TEXT, source TEXT, session TEXT);"
        "CREATE INDEX idx_heartbeat_event2 ON heartbeat(source, ts);"
        "INSERT INTO heartbeat(ts, active, source, session, title) VALUES(5, 1, 'shell', '', "
        "'/x');",
        &err))
        << err;
  }
  std::ostringstream diag;
  auto db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
  ASSERT_NE(db, nullptr) << err;
  EXPECT_EQ(scalar(db->conn(), "SELECT COUNT(*) FROM pragma_table_info('heartbeat')"), 21);
  EXPECT_EQ(
      scalar(db->conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_heartbeat_event2'"),
      0);
  EXPECT_EQ(scalar(db->conn(), "SELECT synced FROM heartbeat"), 0);
}

TEST(CliDB, UnopenableDatabaseIsAnError) {
  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "vanto.db", 0755, &err));  // a directory in its place
  std::ostringstream diag;
  EXPECT_EQ(DB::OpenRWAt(tmp / "vanto.db", diag, &err), nullptr);
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace cli::store
