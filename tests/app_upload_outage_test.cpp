// The app's upload engine against a real vanto-server whose PostgreSQL goes
// away for a while: the batches back off and keep their rows, the key stays
// good (a database restart is no verdict on it), and the rows go out once the
// database is back.

#include <gtest/gtest.h>

#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/account/Uploader.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "testing/ServerOnPostgres.hpp"
#include "testing/TempDir.hpp"

namespace {

using namespace std::chrono_literals;
using app::KeyStatus;

class HostPlatform : public app::Platform {
 public:
  std::string homeDirectory() override { return "/nonexistent"; }
  bool accessibilityTrusted() override { return true; }
  std::string hostName() override { return "devbox"; }
};

TEST(UploadThroughAnOutage, TheKeyStaysGoodAndTheRowsGoOutWhenTheDatabaseIsBack) {
  vanto::testing::ServerOnPostgres site({"--quiet"});
  ASSERT_TRUE(site.ok()) << site.error();
  vanto::testing::TempDir tmp;
  app::AppPaths paths = app::AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  app::Database db;
  ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
  app::testing::MemorySettingsStore settings;
  settings.setValue("serverURL", site.url());
  ASSERT_TRUE(app::storeKey(paths, site.key()));
  app::testing::ManualClock clock;
  app::testing::ManualScheduler scheduler{clock};
  app::CurlHttpClient http{scheduler, 10s};
  HostPlatform platform;
  app::Account account{paths, settings, platform, http, {[] {}}};
  app::Uploader uploader{
      db,       paths,   settings,
      platform, clock,   scheduler,
      http,     account, app::Uploader::Hooks{[] { return std::optional<int64_t>(); }, nullptr}};
  auto settle = [&] {
    while (uploader.inFlight()) ASSERT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
  };
  auto synced = [&](int state) {
    common::Stmt q(db.db(), "SELECT count(*) FROM heartbeat WHERE synced = ?;");
    q.bind(1, state);
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  };

  std::optional<KeyStatus> checked;
  ASSERT_TRUE(account.verifyKey([&](KeyStatus s) { checked = s; }));
  while (!checked) ASSERT_TRUE(scheduler.waitForPosted(20s));
  const KeyStatus good = KeyStatus::Verified("ada@example.com");
  ASSERT_EQ(account.keyStatus(), good);

  ASSERT_TRUE(site.pg.stop());
  ASSERT_TRUE(db.db().exec(
      "INSERT INTO heartbeat(ts, active, app, title, duration_ms, counted) VALUES"
      "(1800000000, 1, 'Code', 'a.cpp', 2000, 1), (1800000002, 1, 'Code', 'b.cpp', 2000, 1);"));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    scheduler.advanceTo(std::max(uploader.notBefore(), clock.monotonic()));
    uploader.flush();
    settle();
    EXPECT_EQ(uploader.lastError(), "HTTP 503") << attempt;
    EXPECT_EQ(uploader.failures(), attempt) << "backing off";
    EXPECT_EQ(account.keyStatus(), good) << "the key was never in doubt";
    EXPECT_EQ(synced(0), 2);
  }

  ASSERT_TRUE(site.pg.restart()) << site.pg.error();
  scheduler.advanceTo(std::max(uploader.notBefore(), clock.monotonic()));
  uploader.flush();
  settle();
  EXPECT_EQ(uploader.failures(), 0);
  EXPECT_FALSE(uploader.lastError());
  EXPECT_EQ(account.keyStatus(), good);
  EXPECT_EQ(synced(1), 2);
  EXPECT_EQ(site.query("SELECT count(*) FROM heartbeats"), "2");
}

}  // namespace
