#include "cli/store/Migrate.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/store/DB.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::TempDir;

// Rows written by an older CLI: agent rows with attribution of an older rule,
// and one app row the migration must not touch.
void seedOldDatabase(const TempDir& tmp) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "proj/.git", 0755, &err)) << err;
  ASSERT_TRUE(common::writeFile(tmp / "proj/.git/HEAD", "ref: refs/heads/main\n", 0644, &err));
  common::Db old;
  ASSERT_TRUE(old.open(tmp / "vanto.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
  ASSERT_TRUE(old.exec(
      "CREATE TABLE heartbeat (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
      " active INTEGER NOT NULL, idle_seconds INTEGER NOT NULL DEFAULT 0, app TEXT, app_id TEXT,"
      " title TEXT, site TEXT, site_url TEXT, tool TEXT, project TEXT, duration_ms INTEGER,"
      " counted INTEGER NOT NULL DEFAULT 0, agent_active INTEGER NOT NULL DEFAULT 0, branch TEXT,"
      " project_name TEXT, repo TEXT, synced INTEGER NOT NULL DEFAULT 0, source TEXT,"
      " session TEXT);",
      &err))
      << err;
  common::Stmt q(old,
                 "INSERT INTO heartbeat(ts, active, title, project, project_name, repo,"
                 " branch, source, session, synced) VALUES(?, 1, ?, ?, ?, ?, ?, ?, '', 1)");
  struct Row {
    const char* title;
    std::string project;
    const char* name;
    const char* repo;
    const char* branch;
    const char* source;
  };
  const Row rows[] = {
      {"", tmp / "proj/sub", "sub", "", nullptr, "shell"},  // stale: fixed
      {"", tmp / "proj", "proj", "", "main", "shell"},      // repo missing: fixed
      {"", "", nullptr, nullptr, nullptr, "cli"},           // nothing to find: kept
      {"", tmp / "proj", "Window", "/w", "main", nullptr},  // app row: untouched
  };
  int ts = 100;
  for (const Row& r : rows) {
    q.reset();
    q.bind(1, ts++).bind(2, r.title).bind(3, r.project);
    auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    q.bind(4, opt(r.name)).bind(5, opt(r.repo)).bind(6, opt(r.branch)).bind(7, opt(r.source));
    ASSERT_TRUE(q.run()) << q.error();
  }
}

TEST(MigrateAttribution, RunsOnceAtTheFirstReadWriteOpen) {
  TempDir tmp;
  seedOldDatabase(tmp);
  std::string err;
  std::ostringstream diag;
  {
    auto db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    EXPECT_EQ(diag.str(),
              "attribution migration: 2 agent heartbeats re-attributed under the "
              "current rule\n");
    common::Stmt q(db->conn(),
                   "SELECT project_name, repo, branch, synced FROM heartbeat ORDER BY id");
    std::vector<std::string> got;
    while (q.step() == SQLITE_ROW)
      got.push_back(q.optText(0).value_or("NULL") + "|" + q.optText(1).value_or("NULL") + "|" +
                    q.optText(2).value_or("NULL") + "|" + std::to_string(q.int64(3)));
    std::vector<std::string> want = {"proj|" + tmp / "proj" + "|main|0",
                                     "proj|" + tmp / "proj" + "|main|0", "NULL|NULL|NULL|1",
                                     "Window|/w|main|1"};
    EXPECT_EQ(got, want);
    // Spoil a row again: a later open must not redo the migration.
    ASSERT_TRUE(db->conn().exec("UPDATE heartbeat SET project_name = 'sub' WHERE id = 1", &err));
  }
  diag.str("");
  auto db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
  ASSERT_NE(db, nullptr) << err;
  EXPECT_EQ(diag.str(), "");
  common::Stmt q(db->conn(), "SELECT project_name FROM heartbeat WHERE id = 1");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.text(0), "sub");
}

TEST(MigrateAttribution, FailureIsReportedButTheOpenSucceeds) {
  TempDir tmp;
  seedOldDatabase(tmp);
  std::string err;
  {
    common::Db raw;
    ASSERT_TRUE(raw.open(tmp / "vanto.db", SQLITE_OPEN_READWRITE, &err));
    ASSERT_TRUE(raw.exec("CREATE TABLE meta (key TEXT PRIMARY KEY)", &err)) << err;  // damaged
  }
  std::ostringstream diag;
  auto db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
  ASSERT_NE(db, nullptr) << err;
  EXPECT_EQ(diag.str().rfind("attribution migration: ", 0), 0u) << diag.str();
  // Rolled back: the rows keep their old attribution, and the next open tries again.
  common::Stmt q(db->conn(), "SELECT project_name, synced FROM heartbeat WHERE id = 1");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.text(0), "sub");
  EXPECT_EQ(q.int64(1), 1);
}

}  // namespace
}  // namespace cli::store
