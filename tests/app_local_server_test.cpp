// The real vanto and the real vanto-server beside it: the app brings up this
// computer's server when it uses the local default, starts it again when it
// dies, stops it when quitting, and leaves alone a server it did not start
// and a team's server, nor sends anything to another user's.

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/OtherUsersServer.hpp"
#include "testing/Process.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::TempDir;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;

class LocalServerApp : public ::testing::Test {
 protected:
  Env env() const {
    return {{"ZARN_VANTO_DIR", tmp / "data"},    {"HOME", tmp / "home"},
            {"XDG_CONFIG_HOME", tmp / "config"}, {"XDG_DATA_HOME", std::nullopt},
            {"QT_QPA_PLATFORM", "offscreen"},    {"ZARN_VANTO_LOCAL_PORT", std::to_string(port)}};
  }
  std::unique_ptr<vanto::testing::Child> launch() {
    return std::make_unique<vanto::testing::Child>(
        std::vector<std::string>{std::string(VANTO_BIN_DIR) + "/vanto"}, env(), tmp / "vanto.out",
        tmp / "vanto.err");
  }
  std::string log() const { return contents(tmp / "data/vanto.log"); }
  bool waitLog(const std::string& text, std::chrono::milliseconds limit = 30s) const {
    return vanto::testing::eventually([&] { return log().find(text) != std::string::npos; }, limit);
  }
  // The pids the app logged as started, in order.
  std::vector<pid_t> started() const {
    std::vector<pid_t> pids;
    static const std::regex line(R"(local server: started vanto-server \(pid (\d+)\))");
    std::string text = log();
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
      pids.push_back(std::stoi((*it)[1]));
    return pids;
  }
  bool answers() const {
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(2);
    auto res = http.Get("/api/v1/server");
    return res && res->status == 200 && res->body.find("\"vanto-server\"") != std::string::npos;
  }

  TempDir tmp;
  int port = vanto::testing::freePort();
};

TEST_F(LocalServerApp, BringsUpItsServerStartsItAgainWhenItDiesAndStopsItAtQuit) {
  auto app = launch();
  ASSERT_TRUE(waitLog(") answers on http://localhost:" + std::to_string(port)))
      << log() << contents(tmp / "vanto.err");
  EXPECT_TRUE(answers());
  ASSERT_EQ(started().size(), 1u);
  pid_t first = started()[0];
  // Its data in its own default folder, with the owner's secret.
  EXPECT_TRUE(common::isRegularFile(tmp / "home/.local/share/vanto-server/local-secret"));

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(
      waitLog("(pid " + std::to_string(first) + ") ended with status 9; starting it again in 1s"))
      << log();
  ASSERT_TRUE(vanto::testing::eventually([&] { return started().size() == 2 && answers(); }, 30s))
      << log();
  pid_t second = started()[1];
  EXPECT_NE(second, first);

  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(20s), 0) << contents(tmp / "vanto.err");
  EXPECT_NE(log().find("local server: stopped vanto-server (pid " + std::to_string(second) + ")\n"),
            std::string::npos)
      << log();
  EXPECT_FALSE(answers());
  EXPECT_NE(::kill(second, 0), 0) << "the child is gone with the app";
}

TEST_F(LocalServerApp, UsesAServerAlreadyRunningAndATeamServerStartsNone) {
  vanto::testing::ServerProcess running;
  ASSERT_TRUE(running.ok()) << running.error();
  port = running.port();
  {
    auto app = launch();
    ASSERT_TRUE(
        waitLog("local server: using the vanto-server already running on http://localhost:" +
                std::to_string(port)))
        << log();
    app->signal(SIGTERM);
    ASSERT_EQ(app->wait(20s), 0);
  }
  EXPECT_TRUE(started().empty()) << log();
  EXPECT_TRUE(answers()) << "left running";

  // A team's server: nothing is started on this computer's port, nothing asked there.
  running.stop();
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "config/vanto.zarn", 0700, &err)) << err;
  ASSERT_TRUE(common::writeFile(tmp / "config/vanto.zarn/Vanto.json",
                                R"({"serverURL": "http://127.0.0.1:9"})", 0600, &err))
      << err;
  auto app = launch();
  auto launches = [&] {
    std::string text = log();
    size_t n = 0;
    for (size_t at = text.find(" started. db="); at != std::string::npos;
         at = text.find(" started. db=", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(vanto::testing::eventually([&] { return launches() == 2; }, 30s)) << log();
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(20s), 0);
  EXPECT_EQ(started().size(), 0u) << log();
  EXPECT_FALSE(answers());
}

// The key and the rows are this user's: while another OS user's vanto-server
// holds the port, the app sends it neither and keeps the rows queued.
TEST_F(LocalServerApp, AnotherUsersServerOnThePortGetsNeitherKeyNorRows) {
  vanto::testing::OtherUsersServer other;
  if (!other.ok()) GTEST_SKIP() << other.whyNot();
  port = other.port();
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "data", 0700, &err)) << err;
  ASSERT_TRUE(
      common::writeFile(tmp / "data/vanto.key", "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n", 0600, &err))
      << err;
  Env withUploads = env();
  withUploads["ZARN_VANTO_TEST_UPLOAD_PERIOD"] = "1";
  vanto::testing::Child app({std::string(VANTO_BIN_DIR) + "/vanto"}, withUploads, tmp / "vanto.out",
                            tmp / "vanto.err");
  ASSERT_TRUE(waitLog(" started. db=")) << log() << contents(tmp / "vanto.err");
  common::Db db;
  ASSERT_TRUE(db.open(tmp / "data/vanto.db", SQLITE_OPEN_READWRITE, &err)) << err;
  db.setBusyTimeout(5000);
  ASSERT_TRUE(
      db.exec("INSERT INTO heartbeat(ts, active, app, duration_ms, counted)"
              " VALUES(1800000000, 1, 'Code', 2000, 1), (1800000002, 1, 'Code', 2000, 1);",
              &err))
      << err;

  const std::string held =
      "port " + std::to_string(port) + " on this computer is held by another user";
  ASSERT_TRUE(waitLog("upload failed (" + held + ")")) << log();
  EXPECT_TRUE(waitLog("local server: port " + std::to_string(port) + " is held by another user"))
      << "the tooltip's reason: " << log();
  app.signal(SIGTERM);
  ASSERT_EQ(app.wait(20s), 0) << contents(tmp / "vanto.err");

  common::Stmt q(db, "SELECT count(*) FROM heartbeat WHERE synced = 0 AND app = 'Code';");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.int64(0), 2) << "the rows stay queued";
  EXPECT_EQ(other.log().find("/api/v1/users"), std::string::npos) << other.log();
  EXPECT_TRUE(started().empty()) << "nothing started beside it";
}

}  // namespace
