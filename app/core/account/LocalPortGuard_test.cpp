// The account and the upload engine on this computer's default server, over
// real loopback HTTP: a server of this user's on the port gets the key and
// the rows; a real vanto-server of another OS user there gets nothing.

#include "app/core/account/LocalPortGuard.hpp"

#include <gtest/gtest.h>

#include "app/core/account/Keys.hpp"
#include "app/core/account/Uploader.hpp"
#include "app/core/life/LocalServer.hpp"
#include "app/core/testing/HostOnlyPlatform.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "testing/DevServer.hpp"
#include "testing/OtherUsersServer.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using vanto::testing::DevServer;
using vanto::testing::ScopedEnv;

using testing::HostOnlyPlatform;

class LocalPortGuardTest : public ::testing::Test {
 protected:
  // The app's parts as it wires them, on the local default at `port`.
  struct Engine {
    Engine(LocalPortGuardTest& t, int port)
        : guard(
              t.http, t.scheduler,
              [&t] { return serverBaseURL(t.settings, t.paths) == localServerURL(); }, port),
          account(t.paths, t.settings, t.platform, guard, {}),
          uploader(t.db, t.paths, t.settings, t.platform, t.clock, t.scheduler, guard, account,
                   {}) {}
    LocalPortGuard guard;
    Account account;
    Uploader uploader;
  };

  void SetUp() override {
    ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
    ASSERT_TRUE(storeKey(paths, DevServer::kKey));
    ASSERT_TRUE(
        db.db().exec("INSERT INTO heartbeat(ts, active, app, duration_ms, counted)"
                     " VALUES(1800000000, 1, 'Code', 2000, 1), (1800000002, 1, 'Code', 2000, 1);"));
  }
  int64_t count(const std::string& where) {
    common::Stmt q(db.db(), "SELECT count(*) FROM heartbeat WHERE " + where + ";");
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }
  void settle(Engine& e) {
    while (e.uploader.inFlight()) ASSERT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
  }
  KeyStatus verify(Engine& e) {
    std::optional<KeyStatus> got;
    EXPECT_TRUE(e.account.verifyKey([&](KeyStatus s) { got = s; }));
    while (!got) EXPECT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
    return got.value_or(KeyStatus{});
  }

  vanto::testing::TempDir tmp;
  ScopedEnv noServer{"ZARN_VANTO_SERVER", std::nullopt};
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  Database db;
  testing::MemorySettingsStore settings;
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler, 5s};
  HostOnlyPlatform platform;
};

TEST_F(LocalPortGuardTest, ThisUsersServerOnThePortGetsTheRows) {
  DevServer ours;
  ASSERT_TRUE(ours.ok()) << ours.error();
  ScopedEnv port("ZARN_VANTO_LOCAL_PORT", std::to_string(ours.port()));
  Engine e(*this, ours.port());
  EXPECT_EQ(verify(e).kind, KeyStatus::verified);
  e.uploader.flush();
  settle(e);
  EXPECT_EQ(count("synced = 1"), 2);
  EXPECT_FALSE(e.guard.heldBack());
}

TEST_F(LocalPortGuardTest, AnotherUsersServerOnThePortGetsNeitherKeyNorRows) {
  vanto::testing::OtherUsersServer other;
  if (!other.ok()) GTEST_SKIP() << other.whyNot();
  ScopedEnv port("ZARN_VANTO_LOCAL_PORT", std::to_string(other.port()));
  testing::LogCapture log;
  Engine e(*this, other.port());

  KeyStatus status = verify(e);
  EXPECT_EQ(status.kind, KeyStatus::offline) << "unavailable, not rejected";
  e.uploader.flush();
  settle(e);
  const std::string held =
      "port " + std::to_string(other.port()) + " on this computer is held by another user";
  EXPECT_EQ(e.uploader.lastError(), held);
  EXPECT_EQ(e.uploader.failures(), 1) << "backs off like any unavailable server";
  EXPECT_EQ(count("synced = 0"), 2) << "the rows stay queued";
  EXPECT_EQ(other.log().find("/api/v1/users"), std::string::npos) << other.log();

  // A server the user names is theirs to choose, whoever runs it; the
  // request log shows that nothing came before.
  settings.setValue("serverURL", other.url());
  scheduler.advanceTo(e.uploader.notBefore());
  e.uploader.flush();
  settle(e);
  EXPECT_NE(other.log().find("POST /api/v1/users/current/heartbeats.bulk"), std::string::npos)
      << other.log();
}

}  // namespace
}  // namespace app
