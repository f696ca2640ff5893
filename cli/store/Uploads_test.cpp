#include "cli/store/Uploads.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/store/DB.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::TempDir;

struct UploadsTest : ::testing::Test {
  void SetUp() override {
    std::ostringstream diag;
    std::string err;
    db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
  }
  void exec(const std::string& sql) { ASSERT_TRUE(db->conn().exec(sql)) << db->conn().errmsg(); }
  std::vector<int64_t> synced() {
    std::vector<int64_t> out;
    common::Stmt q(db->conn(), "SELECT synced FROM heartbeat ORDER BY id");
    while (q.step() == SQLITE_ROW) out.push_back(q.int64(0));
    return out;
  }
  TempDir tmp;
  std::unique_ptr<DB> db;
};

TEST_F(UploadsTest, ReadsWaitingRowsInIdOrderWithNullsAsEmpty) {
  exec("INSERT INTO heartbeat(id, ts, active) VALUES(5, 100, 1)");  // every optional column NULL
  exec(
      "INSERT INTO heartbeat(id, ts, active, duration_ms, counted, agent_active, app, app_id,"
      " title, tool, project, project_name, repo, branch, site, site_url) VALUES"
      " (2, 50, 1, 1500, 1, 1, 'Code', 'code', 't', 'vscode', '/src/x', 'x', '/src/x', 'main',"
      "  's', 'https://s')");
  exec("INSERT INTO heartbeat(id, ts, active, counted, synced) VALUES(1, 10, 1, 2, 1)");  // sent
  exec("INSERT INTO heartbeat(id, ts, active, counted) VALUES(7, 10, 1, 2)");  // 2 is not 1

  std::vector<Pending> rows;
  std::string err;
  ASSERT_TRUE(PendingUploads(*db, 0, 500, &rows, &err)) << err;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].ID, 2);
  EXPECT_EQ(rows[0].DurationMS, 1500);
  EXPECT_TRUE(rows[0].Counted && rows[0].AgentActive);
  EXPECT_EQ(rows[0].Project, "/src/x");
  EXPECT_EQ(rows[0].SiteURL, "https://s");
  const Pending& bare = rows[1];
  EXPECT_EQ(bare.ID, 5);
  EXPECT_EQ(bare.TS, 100);
  EXPECT_EQ(bare.DurationMS, 0);
  EXPECT_FALSE(bare.Counted || bare.AgentActive);
  EXPECT_EQ(bare.App + bare.AppID + bare.Title + bare.Tool + bare.Project + bare.ProjectName +
                bare.Repo + bare.Branch + bare.Site + bare.SiteURL,
            "");
  EXPECT_FALSE(rows[2].Counted);

  rows.clear();
  ASSERT_TRUE(PendingUploads(*db, 2, 1, &rows, &err));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ID, 5) << "excluded id skipped, limit honoured";
  EXPECT_EQ(PendingCount(*db, &err), 3);
}

// Rows 1 (the app's, closed), 2 (an agent event), 3 (the app's newest, 1 s so
// far) and 4 (an agent event after it). The lock is tested after the read;
// what the app does in between is played on a connection of its own.
TEST_F(UploadsTest, BatchNeverHoldsTheIntervalTheAppIsExtending) {
  struct Case {
    const char* name;
    const char* meanwhile;  // the app's write between the read and the lock test
    bool running;           // the lock test's answer
    std::vector<int64_t> ids;
    int64_t durationOf3;
  };
  const Case cases[] = {
      {"app running: its newest row stays", "", true, {1, 2, 4}, 0},
      {"app running, its row just closed: still the app's to send",
       "UPDATE heartbeat SET duration_ms = 9000 WHERE id = 3",
       true,
       {1, 2, 4},
       0},
      {"app stopped: the row is final", "", false, {1, 2, 3, 4}, 1000},
      {"app quit after the read: the final duration goes",
       "UPDATE heartbeat SET duration_ms = 9000 WHERE id = 3",
       false,
       {1, 2, 3, 4},
       9000},
      {"app started after the read: its open row is a new one",
       "INSERT INTO heartbeat(id, ts, active) VALUES(5, 40, 1)",
       true,
       {1, 2, 4},
       0},
      {"app started as the lock was tested: its new row was not read",
       "INSERT INTO heartbeat(id, ts, active) VALUES(5, 40, 1)",
       false,
       {1, 2, 3, 4},
       1000},
      {"the app's engine sent it meanwhile",
       "UPDATE heartbeat SET synced = 1 WHERE id = 3",
       false,
       {1, 2, 4},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM heartbeat");
    exec(
        "INSERT INTO heartbeat(id, ts, active, duration_ms, source, session, title) VALUES"
        " (1, 10, 1, 5000, NULL, NULL, 'a'), (2, 20, 1, 0, 'shell', 's', ''),"
        " (3, 30, 1, 1000, NULL, NULL, 'b'), (4, 35, 1, 0, 'shell', 's', 'x')");
    common::Db app;
    std::string err;
    ASSERT_TRUE(app.open(tmp / "vanto.db", SQLITE_OPEN_READWRITE, &err)) << err;
    auto appRunning = [&] {
      EXPECT_TRUE(app.exec(c.meanwhile, &err)) << err;
      return c.running;
    };
    std::vector<Pending> rows;
    ASSERT_TRUE(UploadBatch(*db, 500, appRunning, &rows, &err)) << err;
    std::vector<int64_t> ids;
    for (const Pending& p : rows) {
      ids.push_back(p.ID);
      if (p.ID == 3) {
        EXPECT_EQ(p.DurationMS, c.durationOf3);
      }
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(UploadsTest, MarksDeliveredAndRefused) {
  for (int id = 1; id <= 4; ++id)
    exec("INSERT INTO heartbeat(id, ts, active) VALUES(" + std::to_string(id) + ", 1, 1)");
  std::string err;
  ASSERT_TRUE(MarkUploaded(*db, {1, 2, 3}, {2, 99}, &err)) << err;
  EXPECT_EQ(synced(), (std::vector<int64_t>{1, 2, 1, 0}));
  EXPECT_EQ(PendingCount(*db, &err), 1);
  EXPECT_TRUE(MarkUploaded(*db, {}, {}, &err));
}

TEST_F(UploadsTest, AFailedMarkRollsBackTheWholeBatch) {
  for (int id = 1; id <= 3; ++id)
    exec("INSERT INTO heartbeat(id, ts, active) VALUES(" + std::to_string(id) + ", 1, 1)");
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF synced ON heartbeat WHEN NEW.id = 3"
      " BEGIN SELECT RAISE(ABORT, 'row 3 is locked'); END");
  std::string err;
  EXPECT_FALSE(MarkUploaded(*db, {1, 2, 3}, {}, &err));
  EXPECT_NE(err.find("row 3 is locked"), std::string::npos) << err;
  EXPECT_EQ(synced(), (std::vector<int64_t>{0, 0, 0}));
  // The connection is usable again: no transaction was left open.
  exec("DROP TRIGGER refuse");
  EXPECT_TRUE(MarkUploaded(*db, {1, 2, 3}, {}, &err)) << err;
  EXPECT_EQ(synced(), (std::vector<int64_t>{1, 1, 1}));
}

}  // namespace
}  // namespace cli::store
