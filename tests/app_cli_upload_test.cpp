// The real vanto recording an xterm under Xvfb and openbox while the real
// `vanto-cli upload` drains the same table to the same vanto-devserver: the
// server keeps each row once (a second copy is a duplicate), so a row sent
// while the app was still extending it would stay short there for good.

#include <gtest/gtest.h>

#include "tests/soak/AppDesktop.hpp"

namespace {

using vanto::testing::TempDir;
using namespace std::chrono_literals;

// The longest local duration of the app's rows titled `title`.
int64_t longest(const std::string& db, const std::string& title) {
  return soak::count(
      db, "SELECT coalesce(max(duration_ms), 0) FROM heartbeat WHERE title = '" + title + "'");
}

TEST(AppBesideCliUpload, NoRowOnTheServerIsShorterThanAtHome) {
  TempDir tmp;
  soak::AppDesktop desktop(tmp);
  std::string why;
  ASSERT_TRUE(desktop.setUp(&why)) << why;
  auto upload = [&] {
    vanto::testing::Child cli({soak::kBin + "/vanto-cli", "upload", "-v"}, desktop.env(),
                              tmp / "upload.out", tmp / "upload.err");
    ASSERT_EQ(cli.wait(30s), 0) << soak::contents(tmp / "upload.err");
  };

  ASSERT_TRUE(desktop.frontXterm("first term"));
  auto app = desktop.start();
  // Each upload runs while a row is open and a few seconds long.
  ASSERT_TRUE(
      vanto::testing::eventually([&] { return longest(desktop.db(), "first term") >= 4000; }, 30s))
      << desktop.log();
  upload();
  ASSERT_TRUE(desktop.retitle("first term", "second term"));
  ASSERT_TRUE(
      vanto::testing::eventually([&] { return longest(desktop.db(), "second term") >= 4000; }, 30s))
      << desktop.log();
  upload();
  ASSERT_TRUE(vanto::testing::eventually(
      [&] { return longest(desktop.db(), "second term") >= 8000; }, 30s));

  // The app closes its interval as it quits; what it left waiting goes with the CLI.
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(20s), 0) << soak::contents(tmp / "vanto.err");
  upload();

  std::map<int64_t, int64_t> home;
  {
    common::Db db;
    ASSERT_TRUE(db.open(desktop.db(), SQLITE_OPEN_READONLY, &why)) << why;
    common::Stmt q(db, "SELECT id, coalesce(duration_ms, 0) FROM heartbeat WHERE source IS NULL");
    while (q.step() == SQLITE_ROW) home[q.int64(0)] = q.int64(1);
  }
  ASSERT_GE(home.size(), 2u);
  std::map<int64_t, int64_t> stored;
  nlohmann::json beats = desktop.server().heartbeats();
  ASSERT_TRUE(beats.is_array()) << desktop.server().log();
  for (const auto& h : beats) {
    int64_t id = h["row"]["id"], duration = h["row"]["duration_ms"];
    EXPECT_GE(duration, home[id]) << "row " << id << " was sent while the app was recording it";
    stored[id] = duration;
  }
  EXPECT_EQ(stored.size(), home.size()) << "every row reached the server";
}

}  // namespace
