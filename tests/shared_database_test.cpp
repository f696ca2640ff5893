// Both programs open the same vanto.db, in either order and at any age; they
// must converge on one schema without adding a column twice.

#include <gtest/gtest.h>

#include <sstream>

#include "app/core/store/Database.hpp"
#include "cli/store/DB.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::TempDir;

std::vector<std::string> columns(const common::Db& db) {
  std::vector<std::string> names;
  common::Stmt q(db, "PRAGMA table_info(heartbeat)");
  while (q.step() == SQLITE_ROW) names.push_back(q.text(1));
  return names;
}

std::vector<std::string> objects(const common::Db& db) {
  std::vector<std::string> names;
  common::Stmt q(db, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
  while (q.step() == SQLITE_ROW) names.push_back(q.text(0));
  return names;
}

TEST(SharedDatabase, CreatedByTheCliThenOpenedByTheApp) {
  TempDir tmp;
  std::string path = tmp / "vanto.db", err;
  std::ostringstream diag;
  {
    auto cli = cli::store::DB::OpenRWAt(path, diag, &err);
    ASSERT_NE(cli, nullptr) << err;
    ASSERT_TRUE(cli->conn().exec(
        "INSERT INTO heartbeat(ts, active, title, source, session) VALUES(7, 1, '', 'cli', '')"));
  }
  app::Database app;
  ASSERT_TRUE(app.dbOpen(tmp.path(), path));
  std::vector<std::string> want = {
      "heartbeat", "idx_heartbeat_event", "idx_heartbeat_synced", "idx_heartbeat_ts",
      "meta",      "untracked_day"};
  EXPECT_EQ(objects(app.db()), want);
  auto cols = columns(app.db());
  EXPECT_EQ(cols.size(), 21u);
  std::sort(cols.begin(), cols.end());
  EXPECT_EQ(std::adjacent_find(cols.begin(), cols.end()), cols.end()) << "a column added twice";

  // And back: the CLI on the app's database changes nothing.
  auto before = columns(app.db());
  auto cli = cli::store::DB::OpenRWAt(path, diag, &err);
  ASSERT_NE(cli, nullptr) << err;
  EXPECT_EQ(columns(cli->conn()), before);
  EXPECT_EQ(objects(cli->conn()), want);
}

}  // namespace
