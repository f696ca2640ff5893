// The real vanto recording an xterm under Xvfb and openbox while the real
// `vanto-cli upload` drains the same table to the same vanto-devserver: the
// server keeps each row once (a second copy is a duplicate), so a row sent
// while the app was still extending it would stay short there for good.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>

#include "app/platform/linux/testing/LogindStandin.hpp"
#include "app/platform/linux/testing/PrivateBus.hpp"
#include "app/platform/linux/testing/XSession.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/testing/TempDir.hpp"
#include "tests/DevServer.hpp"
#include "tests/Process.hpp"

namespace {

using common::testing::TempDir;
using namespace std::chrono_literals;

std::string contents(const std::string& path) {
  std::string text, err;
  common::readFile(path, &text, &err);
  return text;
}

class AppBesideCliUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.diagnostics();
    ASSERT_TRUE(server.ok()) << server.error();
    std::string err;
    for (const char* d : {"home", "config/vanto.zarn", "data", "runtime", "bus"})
      ASSERT_TRUE(common::makeDirs(tmp / d, 0700, &err)) << err;
    bus = std::make_unique<app::testing::PrivateBus>(tmp / "bus");
    logind = std::make_unique<app::testing::LogindStandin>(*bus, tmp / "bus");
    ASSERT_TRUE(
        common::writeFile(dataDir + "/vanto.key", std::string(server.kKey) + "\n", 0600, &err));
    ASSERT_TRUE(common::writeFile(dataDir + "/tracked", "debian-xterm\n", 0644, &err));
    ASSERT_TRUE(common::writeFile(tmp / "config/vanto.zarn/Vanto.json",
                                  "{\"onboarded\": true, \"serverURL\": \"" + server.url() + "\"}",
                                  0600, &err));
  }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"DISPLAY", x.display()},
            {"XAUTHORITY", std::nullopt},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus->address()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"XDG_SESSION_ID", "c1"},
            {"XDG_RUNTIME_DIR", tmp / "runtime"},
            {"HOME", tmp / "home"},
            {"XDG_CONFIG_HOME", tmp / "config"},
            {"ZARN_VANTO_DIR", dataDir},
            {"ZARN_VANTO_SERVER", server.url()},
            {"ZARN_VANTO_KEY", std::nullopt},
            {"TZ", "UTC"}};
  }

  // One `vanto-cli upload`, which must succeed.
  void upload() {
    testsupport::Child cli({std::string(VANTO_BIN_DIR) + "/vanto-cli", "upload", "-v"}, env(),
                           tmp / "upload.out", tmp / "upload.err");
    ASSERT_EQ(cli.wait(30s), 0) << contents(tmp / "upload.err");
  }

  // Local duration of each of the app's rows by id; -1 while a row has none.
  std::map<int64_t, int64_t> durations() const {
    std::map<int64_t, int64_t> out;
    common::Db db;
    std::string err;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return out;
    common::Stmt q(db, "SELECT id, coalesce(duration_ms, -1) FROM heartbeat WHERE title = ?;");
    for (const char* title : {"first term", "second term"}) {
      q.reset();
      q.bind(1, title);
      while (q.step() == SQLITE_ROW) out[q.int64(0)] = q.int64(1);
    }
    return out;
  }
  int64_t longest(const std::string& title) const {
    common::Db db;
    std::string err;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return 0;
    common::Stmt q(db, "SELECT coalesce(max(duration_ms), 0) FROM heartbeat WHERE title = ?;");
    q.bind(1, title);
    return q.step() == SQLITE_ROW ? q.int64(0) : 0;
  }

  uint32_t xterm(const std::string& title) {
    x.start({"xterm", "-T", title, "-e", "sleep", "600"});
    auto id = x.waitForWindow(title);
    EXPECT_TRUE(id) << title;
    return id.value_or(0);
  }
  void activate(uint32_t id) { x.run({"xdotool", "windowactivate", "--sync", std::to_string(id)}); }

  TempDir tmp;
  std::string dataDir = tmp / "data";
  app::testing::XSession x;
  testsupport::DevServer server;
  std::unique_ptr<app::testing::PrivateBus> bus;
  std::unique_ptr<app::testing::LogindStandin> logind;
};

TEST_F(AppBesideCliUpload, NoRowOnTheServerIsShorterThanAtHome) {
  uint32_t first = xterm("first term"), second = xterm("second term");
  ::unlink((dataDir + "/vanto.sock").c_str());
  testsupport::Child app({std::string(VANTO_BIN_DIR) + "/vanto"}, env(), tmp / "vanto.out",
                         tmp / "vanto.err");
  ASSERT_TRUE(
      testsupport::eventually([&] { return common::pathExists(dataDir + "/vanto.sock"); }, 20s))
      << contents(tmp / "vanto.err");

  // Each upload runs while a row is open and a few seconds long.
  activate(first);
  ASSERT_TRUE(testsupport::eventually([&] { return longest("first term") >= 4000; }, 30s))
      << contents(dataDir + "/vanto.log");
  upload();
  activate(second);
  ASSERT_TRUE(testsupport::eventually([&] { return longest("second term") >= 4000; }, 30s))
      << contents(dataDir + "/vanto.log");
  upload();
  ASSERT_TRUE(testsupport::eventually([&] { return longest("second term") >= 8000; }, 30s));

  // The app closes its interval as it quits; what it left waiting goes with the CLI.
  app.signal(SIGTERM);
  ASSERT_EQ(app.wait(20s), 0) << contents(tmp / "vanto.err");
  upload();

  std::map<int64_t, int64_t> home = durations();
  ASSERT_GE(home.size(), 2u);
  std::map<int64_t, int64_t> seen;
  nlohmann::json stored = server.heartbeats();
  ASSERT_TRUE(stored.is_array()) << server.log();
  for (const auto& h : stored) {
    int64_t id = h["row"]["id"], duration = h["row"]["duration_ms"];
    if (!home.count(id)) continue;
    EXPECT_GE(duration, home[id]) << "row " << id << " was sent while the app was recording it";
    seen[id] = duration;
  }
  EXPECT_EQ(seen.size(), home.size()) << "every row reached the server";
}

}  // namespace
