// The engine's database side: which rows a batch holds, how an answer marks
// them, the back-off and the one-time requeue. Its conversations with a real
// server are in tests/app_upload_loopback_test.cpp.

#include "app/core/account/Uploader.hpp"

#include <gtest/gtest.h>

#include "app/core/testing/HostOnlyPlatform.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

using testing::HostOnlyPlatform;

class UploaderDb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath)); }

  int64_t insert(const std::string& columns, const std::string& values) {
    EXPECT_TRUE(db.db().exec("INSERT INTO heartbeat(ts, active" +
                             (columns.empty() ? "" : ", " + columns) + ") VALUES(1800000000, 1" +
                             (values.empty() ? "" : ", " + values) + ");"));
    return db.db().lastInsertRowid();
  }
  int64_t synced(int64_t id) {
    common::Stmt q(db.db(), "SELECT synced FROM heartbeat WHERE id = ?;");
    q.bind(1, id);
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }
  std::vector<int64_t> ids(const std::vector<PendingRow>& rows) {
    std::vector<int64_t> out;
    for (auto& r : rows) out.push_back(r.id);
    return out;
  }

  TempDir tmp;
  AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
  Database db;
  testing::MemorySettingsStore settings;
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler};
  HostOnlyPlatform platform;
  std::optional<int64_t> openRow;
  std::vector<std::string> resolved;
  Account account{paths, settings, platform, http, {}};
  Uploader uploader{db,
                    paths,
                    settings,
                    platform,
                    clock,
                    scheduler,
                    http,
                    account,
                    Uploader::Hooks{[this] { return openRow; },
                                    [this](const std::string& dir) {
                                      resolved.push_back(dir);
                                      if (dir == "/src/api")
                                        return ProjectIdentity{"api", "/src/api", "main"};
                                      return ProjectIdentity{};
                                    }}};
};

TEST_F(UploaderDb, PendingRowsInIdOrderWithoutTheOpenRowAndAtMost500) {
  db.db().exec("BEGIN;");
  for (int i = 0; i < 600; ++i) insert("synced", i % 100 == 0 ? "1" : "0");
  db.db().exec("COMMIT;");
  openRow = 2;
  auto batch = uploader.pendingRows();
  ASSERT_EQ(batch.size(), 500u);
  EXPECT_EQ(batch[0].id, 3);  // 1 was delivered, 2 is open
  EXPECT_TRUE(
      std::is_sorted(batch.begin(), batch.end(), [](auto& a, auto& b) { return a.id < b.id; }));
  for (auto& row : batch) EXPECT_NE(row.id, 2);

  openRow.reset();
  db.db().exec("UPDATE heartbeat SET synced = 1 WHERE id > 2;");
  EXPECT_EQ(ids(uploader.pendingRows()), (std::vector<int64_t>{2}));
}

TEST_F(UploaderDb, PendingRowsSendNullsAsEmptyAndDeriveProjectsFromDirectories) {
  int64_t bare = insert("", "");
  int64_t dir = insert("project, repo, branch", "'/src/api', NULL, 'main'");
  int64_t unknown = insert("project, repo", "'/tmp/x', '/kept'");
  int64_t named = insert("project, project_name, repo, duration_ms, counted, agent_active, app",
                         "'/src/api', 'Web', '/src/web', 1500, 1, 1, 'Code'");
  int64_t relative = insert("project", "'src/api'");

  auto batch = uploader.pendingRows();
  ASSERT_EQ(ids(batch), (std::vector<int64_t>{bare, dir, unknown, named, relative}));
  const auto& b = batch[0].json;
  EXPECT_EQ(b.size(), 15u);
  EXPECT_EQ(b["duration_ms"], 0);
  for (const char* key :
       {"entity", "app_id", "title", "site", "site_url", "tool", "project", "repo", "branch"})
    EXPECT_EQ(b[key], "") << key;

  EXPECT_EQ(batch[1].json["project"], "api");
  EXPECT_EQ(batch[1].json["repo"], "/src/api");
  EXPECT_EQ(batch[1].json["branch"], "main");
  EXPECT_EQ(batch[2].json["project"], "");  // nothing resolved: the stored values go out
  EXPECT_EQ(batch[2].json["repo"], "/kept");
  EXPECT_EQ(batch[3].json["project"], "Web");
  EXPECT_EQ(batch[3].json["entity"], "Code");
  EXPECT_EQ(batch[3].json["duration_ms"], 1500);
  EXPECT_EQ(batch[3].json["counted"], true);
  EXPECT_EQ(batch[4].json["project"], "");
  // Only rows without a name and with an absolute directory are resolved.
  EXPECT_EQ(resolved, (std::vector<std::string>{"/src/api", "/tmp/x"}));

  // The derived project is written back to the row; nothing else is.
  common::Stmt q(db.db(), "SELECT id, project_name, repo FROM heartbeat ORDER BY id;");
  std::vector<std::string> stored;
  while (q.step() == SQLITE_ROW) stored.push_back(q.text(1) + "|" + q.text(2));
  EXPECT_EQ(stored, (std::vector<std::string>{"|", "api|/src/api", "|/kept", "Web|/src/web", "|"}));
}

TEST_F(UploaderDb, MarkUploadedFromTheServersAnswer) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<int64_t> refused;  // by position in the batch of three
    std::vector<std::string> logs;
  } cases[] = {
      {"one row refused",
       R"({"accepted":2,"duplicates":0,"rejected":[{"id":ID1,"reason":"no entity"}]})",
       {1},
       {"upload: row ID1 rejected — no entity",
        "upload: 3 rows — accepted 2, already there 0, rejected 1"}},
      {"no body", "", {}, {"upload: 3 rows — accepted 0, already there 0, rejected 0"}},
      {"not JSON", "<html>", {}, {"upload: 3 rows — accepted 0, already there 0, rejected 0"}},
      {"not an object", "[1,2]", {}, {"upload: 3 rows — accepted 0, already there 0, rejected 0"}},
      {"ids outside the batch and malformed entries",
       R"({"accepted":"3","duplicates":3,"rejected":[{"id":999999,"reason":"x"},{"reason":"no id"},
          {"id":"ID0"},{"id":1.5},7,{"id":ID2,"reason":{"code":4}},{"id":ID2}]})",
       {2},
       {"upload: row ID2 rejected — {\"code\":4}", "upload: row ID2 rejected — ",
        "upload: 3 rows — accepted 0, already there 3, rejected 1"}},
      {"rejected is not an array",
       R"({"accepted":3,"rejected":{"id":ID0}})",
       {},
       {"upload: 3 rows — accepted 3, already there 0, rejected 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.db().exec("DELETE FROM heartbeat;");
    for (int i = 0; i < 3; ++i) insert("", "");
    auto batch = uploader.pendingRows();
    ASSERT_EQ(batch.size(), 3u);
    auto withIds = [&](std::string s) {
      for (int i = 0; i < 3; ++i) {
        std::string tag = "ID" + std::to_string(i);
        for (size_t at; (at = s.find(tag)) != std::string::npos;)
          s.replace(at, tag.size(), std::to_string(batch[i].id));
      }
      return s;
    };
    testing::LogCapture log;
    uploader.markUploaded(batch, withIds(c.body));
    for (int i = 0; i < 3; ++i) {
      bool refused = std::find(c.refused.begin(), c.refused.end(), i) != c.refused.end();
      EXPECT_EQ(synced(batch[i].id), refused ? 2 : 1) << i;
    }
    std::vector<std::string> want;
    for (auto& l : c.logs) want.push_back(withIds(l));
    EXPECT_EQ(log.messages(), want);
  }
}

TEST_F(UploaderDb, BackoffCapsDoubleUpTo300AndLogEachFailure) {
  testing::LogCapture log;
  const double caps[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300};
  for (int i = 0; i < 11; ++i) {
    uploader.backoff("HTTP 500");
    EXPECT_EQ(uploader.failures(), i + 1);
    double ahead = uploader.notBefore() - clock.monotonic();
    EXPECT_GE(ahead, 0);
    EXPECT_LE(ahead, caps[i]) << "attempt " << i + 1;
    EXPECT_EQ(uploader.lastError(), "HTTP 500");
    std::string line = log.messages().back();
    std::string want = "upload failed (HTTP 500); retry in " +
                       std::to_string(static_cast<int64_t>(ahead)) + "s (attempt " +
                       std::to_string(i + 1) + ")";
    EXPECT_EQ(line, want);
  }
}

TEST_F(UploaderDb, BackoffDelaysSpreadOverTheWholeRange) {
  // Uniform in [0, 2]: a thousand draws land in both halves.
  testing::LogCapture log;
  int low = 0, high = 0;
  for (int i = 0; i < 1000; ++i) {
    uploader.forgetFailures();
    uploader.backoff("x");
    (uploader.notBefore() - clock.monotonic() < 1 ? low : high)++;
  }
  EXPECT_GT(low, 300);
  EXPECT_GT(high, 300);
}

TEST_F(UploaderDb, RequeueLegacyRowsRunsOnce) {
  int64_t legacy = insert("synced, project", "1, '/src/api'");
  int64_t named = insert("synced, project, project_name", "1, '/src/api', 'api'");
  int64_t relative = insert("synced, project", "1, 'src'");
  int64_t refused = insert("synced, project", "2, '/src/api'");
  {
    testing::LogCapture log;
    uploader.requeueLegacyRows();
    EXPECT_EQ(
        log.messages(),
        (std::vector<std::string>{"requeued 1 rows to resolve their project on this machine"}));
  }
  EXPECT_EQ(synced(legacy), 0);
  EXPECT_EQ(synced(named), 1);
  EXPECT_EQ(synced(relative), 1);
  EXPECT_EQ(synced(refused), 2);
  EXPECT_EQ(db.dbGetMeta("backfill_identity_v2"),
            std::to_string(static_cast<int64_t>(clock.wall())));

  db.db().exec("UPDATE heartbeat SET synced = 1;");
  testing::LogCapture log;
  uploader.requeueLegacyRows();
  EXPECT_EQ(synced(legacy), 1);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(UploaderDb, RequeueWithNothingToDoStillWritesItsKeySilently) {
  testing::LogCapture log;
  uploader.requeueLegacyRows();
  EXPECT_TRUE(db.dbGetMeta("backfill_identity_v2"));
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace app
