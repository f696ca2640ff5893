// A new user's first run, with real programs only: a fresh home under Xvfb
// with a tray host and no server; the real vanto brings up its vanto-server
// child, the wizard's one click makes this computer's account, an xterm in
// front is recorded, a long stay in it reaches the server while it lasts,
// and the dashboard opened from the tray shows what vanto-cli today says.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>

#include "app/core/life/TrayModel.hpp"
#include "app/core/store/Database.hpp"
#include "app/core/store/Today.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/Text.hpp"
#include "testing/Chromium.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"
#include "testing/XSession.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::TempDir;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.diagnostics();
    std::string err;
    for (const char* d : {"home", "config", "data", "runtime", "bin"})
      ASSERT_TRUE(common::makeDirs(tmp / d, 0700, &err)) << err;
    // Which apps count is the wizard's later step; the xterm is chosen here.
    ASSERT_TRUE(common::writeFile(dataDir + "/tracked", "debian-xterm\n", 0644, &err));
    // The desktop's URL handler, as the app calls it: the URL is noted.
    ASSERT_TRUE(common::writeFile(tmp / "bin/xdg-open",
                                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + tmp / "opened" + "'\n",
                                  0755, &err));
  }
  Env env() const {
    return {{"DISPLAY", x.display()},
            {"XAUTHORITY", std::nullopt},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + tmp / "no-bus"},
            {"XDG_RUNTIME_DIR", tmp / "runtime"},
            {"HOME", tmp / "home"},
            {"XDG_CONFIG_HOME", tmp / "config"},
            {"XDG_DATA_HOME", std::nullopt},
            {"ZARN_VANTO_DIR", dataDir},
            {"ZARN_VANTO_SERVER", std::nullopt},
            {"ZARN_VANTO_KEY", std::nullopt},
            {"PATH", tmp / "bin" + ":/usr/bin:/bin"},
            {"TZ", "UTC"},
            // Test controls: this computer's server off 8080, and minutes made seconds.
            {"ZARN_VANTO_LOCAL_PORT", std::to_string(port)},
            {"ZARN_VANTO_TEST_UPLOAD_PERIOD", "2"},
            {"ZARN_VANTO_TEST_INTERVAL_SPLIT", "6"}};
  }
  std::string log() const { return contents(dataDir + "/vanto.log"); }
  bool waitLog(const std::string& text, std::chrono::milliseconds limit = 30s) const {
    return vanto::testing::eventually([&] { return log().find(text) != std::string::npos; }, limit);
  }
  int64_t count(const std::string& sql) const {
    common::Db db;
    std::string err;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return -1;
    common::Stmt q(db, sql);
    return q.ok() && q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }
  std::string cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(VANTO_BIN_DIR) + "/vanto-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    vanto::testing::Child c(argv, env(), tmp / "cli.out", tmp / "cli.err");
    EXPECT_EQ(c.wait(30s), 0) << contents(tmp / "cli.err");
    return contents(tmp / "cli.out");
  }
  // The server's today as the tray asks for it, with the key the wizard saved.
  nlohmann::json serverToday() const {
    httplib::Client api("127.0.0.1", port);
    std::string key(common::trimSpace(contents(dataDir + "/vanto.key")));
    std::string auth = vanto::testing::basicAuth(key);
    auto res = api.Get("/api/v1/users/current/statusbar/today?timezone=UTC",
                       httplib::Headers{{"Authorization", auth}});
    if (!res || res->status != 200) return {};
    return nlohmann::json::parse(res->body, nullptr, false)["data"];
  }
  // The tray's title as the app computes it from the same two sources.
  std::string trayTitle() const {
    nlohmann::json data = serverToday();
    if (!data.is_object()) return "";
    app::TodayTotals totals;
    totals.projects = data["grand_total"]["text"].get<std::string>();
    totals.projectSeconds = data["grand_total"]["total_seconds"].get<int64_t>();
    app::Database db;
    if (!db.dbOpen(dataDir, dataDir + "/vanto.db")) return "";
    app::shownTotals(totals, app::undeliveredSeconds(db, static_cast<double>(std::time(nullptr))));
    return *totals.projects;
  }

  vanto::testing::XSession x;
  TempDir tmp;
  std::string dataDir = tmp / "data";
  int port = vanto::testing::freePort();
};

TEST_F(FirstRun, LocalServerOneClickAccountRecordedRowsAndTheDashboardAgree) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  x.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
           "--height", "24", "--transparent", "false", "--tint", "0xdddddd"});
  vanto::testing::Child app({std::string(VANTO_BIN_DIR) + "/vanto"}, env(), tmp / "vanto.out",
                            tmp / "vanto.err");
  ASSERT_TRUE(waitLog(") answers on http://localhost:" + std::to_string(port)))
      << log() << contents(tmp / "vanto.err");

  // The wizard is up; Next, then "Use this computer's account", from the keyboard.
  auto wizard = x.waitForWindow("vanto.zarn");
  ASSERT_TRUE(wizard) << log();
  ASSERT_TRUE(vanto::testing::eventually(
      [&] {
        x.run({"xdotool", "windowactivate", "--sync", std::to_string(*wizard)});
        x.run({"xdotool", "key", "--clearmodifiers", "alt+n"});
        x.run({"xdotool", "key", "--clearmodifiers", "alt+u"});
        return vanto::testing::eventually(
            [&] { return common::pathExists(dataDir + "/vanto.key"); }, 2s);
      },
      30s))
      << log();
  EXPECT_TRUE(waitLog("tessel key stored (this computer's account)")) << log();

  // An xterm in front, in a project, and a stay in it longer than the (shortened) split.
  const std::string project = tmp / "src/vanto";
  std::string err;
  ASSERT_TRUE(common::makeDirs(project, 0755, &err)) << err;
  ASSERT_TRUE(common::writeFile(project + "/.vanto.zarn-project", "vanto\nmain\n", 0644, &err));
  x.start({"xterm", "-T", project, "-e", "sleep", "600"});
  auto term = x.waitForWindow(project);
  ASSERT_TRUE(term);
  x.run({"xdotool", "windowactivate", "--sync", std::to_string(*term)});
  const std::string ours =
      " FROM heartbeat WHERE app_id = 'debian-xterm' AND project_name = 'vanto'";
  // While the stay goes on, its first part is on the server.
  ASSERT_TRUE(vanto::testing::eventually(
      [&] {
        return count("SELECT count(*)" + ours + " AND synced = 1") >= 1 &&
               count("SELECT count(*)" + ours + " AND synced = 0") >= 1;
      },
      60s))
      << log();
  nlohmann::json during = serverToday();
  ASSERT_TRUE(during.is_object());
  EXPECT_GE(during["grand_total"]["total_seconds"].get<int64_t>(), 6) << during.dump();

  // The tray never counts less than vanto-cli does: the same text when read
  // together (a minute may turn between the two reads; then they are read again).
  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        std::string tray = trayTitle();
        return !tray.empty() && cli({"today"}) == tray + "\n";
      },
      20s))
      << trayTitle() << " / " << cli({"today"});

  // Leaving the xterm closes the row; everything goes up, and the dashboard,
  // opened from the tray's menu, shows the same total as vanto-cli today.
  x.run({"xdotool", "windowkill", std::to_string(*term)});
  ASSERT_TRUE(vanto::testing::eventually(
      [&] { return count("SELECT count(*) FROM heartbeat WHERE synced = 0") == 0; }, 30s))
      << log();
  std::string today = cli({"today"});
  ASSERT_FALSE(today.empty());
  // The menu opens below the tray (drawn light there); its first entry that
  // can be chosen is Dashboard. The click is repeated until the icon docked.
  const std::string shot = tmp / "screen.png";
  auto menuOpen = [&] {
    if (!x.run({"import", "-window", "root", shot})) return false;
    auto mean =
        x.run({"convert", shot, "-crop", "200x60+820+30", "-format", "%[fx:mean]", "info:"});
    return mean && std::atof(mean->c_str()) > 0.5;
  };
  ASSERT_TRUE(vanto::testing::eventually(
      [&] {
        x.run({"xdotool", "mousemove", "1011", "11", "click", "3"});
        if (!vanto::testing::eventually(menuOpen, 3s)) return false;
        x.run({"xdotool", "key", "Down", "Return"});
        return vanto::testing::eventually([&] { return common::pathExists(tmp / "opened"); }, 5s);
      },
      60s))
      << log();
  std::string opened(common::trimSpace(contents(tmp / "opened")));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(opened, m,
                               std::regex("http://localhost:" + std::to_string(port) +
                                          "(/login/once\\?token=[0-9A-Za-z_-]+)")))
      << opened;
  vanto::testing::Chromium browser;
  ASSERT_TRUE(browser.ok()) << browser.log();
  ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(port) + m[1].str()));
  nlohmann::json at = browser.eval(
      "[location.pathname, document.getElementById('work') && "
      "document.getElementById('work').textContent]");
  ASSERT_TRUE(at.is_array()) << at.dump();
  EXPECT_EQ(at[0], "/dashboard") << "logged in by the link";
  EXPECT_EQ(at[1].is_string() ? at[1].get<std::string>() + "\n" : "", today);
  std::string dir = std::string(VANTO_BIN_DIR) + "/../screenshots";
  ASSERT_TRUE(common::makeDirs(dir, 0755, &err)) << err;
  browser.resize(1100, 800, false);
  EXPECT_TRUE(browser.screenshot(dir + "/dashboard-from-tray.png"));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0);
  EXPECT_TRUE(waitLog("local server: stopped vanto-server"));
}

}  // namespace
