#include "app/core/life/TrayModel.hpp"

#include <gtest/gtest.h>

#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/store/Today.hpp"
#include "app/core/testing/CannedHttpClient.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/core/testing/RecordingShell.hpp"
#include "app/platform/scripted/ScriptedPlatform.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

TEST(TrayModelText, ToolTipFromKeyAndTotals) {
  struct Case {
    KeyStatus key;
    std::optional<std::string> today, all;
    std::string tip;
  };
  const Case cases[] = {
      {KeyStatus{KeyStatus::rejected, ""}, "1 hr", "2 hrs",
       "vanto.zarn — the server rejected your key; see Settings"},
      {KeyStatus{KeyStatus::unknown, ""}, "1 hr", "2 hrs",
       "vanto.zarn — work 1 hr · everything tracked 2 hrs"},
      {KeyStatus::Verified("a@b"), "1 hr", std::nullopt, "vanto.zarn — today's work 1 hr"},
      {KeyStatus{KeyStatus::offline, ""}, std::nullopt, "2 hrs",
       "vanto.zarn — today's work (time on a project)"},
  };
  for (const Case& c : cases) EXPECT_EQ(toolTipText(c.key, c.today, c.all), c.tip);
}

TEST(TrayModelText, MenuEntries) {
  auto menu = buildMenu("12 mins", false);
  std::vector<std::string> titles;
  for (const MenuEntry& e : menu) titles.push_back(e.separator ? "-" : e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"12 mins", "-", "Accessibility Permission…",
                                              "Dashboard", "Settings…", "Monitored Apps…",
                                              "Check for Updates…", "-", "Quit vanto.zarn"}));
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_TRUE(menu[0].visible);
  EXPECT_FALSE(menu[2].visible) << "titles need no permission here";
  EXPECT_EQ(menu[4].shortcut, "") << "Ctrl+, is the Mac's";
  EXPECT_EQ(menu[8].action, MenuAction::quit);
  EXPECT_EQ(menu[8].shortcut, "Ctrl+Q");

  auto iconOnly = buildMenu("", true);
  EXPECT_FALSE(iconOnly[0].visible);
  EXPECT_FALSE(iconOnly[1].visible);
  EXPECT_TRUE(iconOnly[2].visible);
}

class StatusRefresh : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath)); }
  void refresh() {
    item.refreshStatus();
    scheduler.runPosted();
  }

  TempDir tmp;
  AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  ScriptedPlatform platform{clock, "/nonexistent"};
  testing::MemorySettingsStore settings;
  testing::RecordingShell shell;
  testing::CannedHttpClient http{scheduler};
  Database db;
  MetaStatus status{db, platform, clock};
  Account account{paths, settings, platform, http, {}};
  TrayModel item{{db, clock, platform, paths, settings, status, shell}};
};

TEST_F(StatusRefresh, WithoutKeyIconOnly) {
  platform.setTrusted(false);
  item.attachAccount(&account);
  refresh();
  EXPECT_EQ(shell.item.title, "");
  EXPECT_EQ(shell.item.toolTip, "vanto.zarn — enter your tessel key in Settings");
  EXPECT_TRUE(shell.item.menu[2].visible);
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(db.dbGetMeta("accessibility"), "0");

  // Granted while running: the entry goes at the next refresh.
  platform.setTrusted(true);
  refresh();
  EXPECT_FALSE(shell.item.menu[2].visible);
  EXPECT_EQ(db.dbGetMeta("accessibility"), "1");
}

TEST_F(StatusRefresh, LocalTotalUntilTheServerAnswersThenItsText) {
  ASSERT_TRUE(storeKey(paths, "abcd-efgh-ijkl-mnop-qrst-uvwx"));
  item.attachAccount(&account);
  refresh();  // the server is unreachable
  EXPECT_EQ(shell.item.title, "0 secs");
  EXPECT_EQ(shell.item.toolTip, "vanto.zarn — today's work (time on a project)");
  EXPECT_EQ(shell.item.trayToolTip(), "0 secs\nvanto.zarn — today's work (time on a project)");

  // A desktop that hides the front window: the tooltip says why nothing is recorded.
  platform.setFrontWindowAvailable(false);
  refresh();
  refresh();
  EXPECT_EQ(shell.item.toolTip,
            "vanto.zarn — today's work (time on a project)\nfront window not available on this "
            "desktop");
  platform.setFrontWindowAvailable(true);

  http.answer = [](const HttpRequest&) {
    return HttpResponse{
        false, "", 200,
        R"({"data": {"grand_total": {"text": "3 hrs"}, "all": {"text": "4 hrs"}}})"};
  };
  refresh();
  EXPECT_EQ(shell.item.title, "3 hrs");
  EXPECT_EQ(shell.item.toolTip, "vanto.zarn — work 3 hrs · everything tracked 4 hrs");

  http.answer = nullptr;  // gone again: the last server text stays
  refresh();
  EXPECT_EQ(shell.item.title, "3 hrs");

  settings.setValue(settings::kShowTodayInStatusBar, false);
  refresh();
  EXPECT_EQ(shell.item.title, "");
  EXPECT_EQ(shell.item.toolTip, "vanto.zarn");
  EXPECT_EQ(item.lastToday(), std::nullopt);
}

// The server has the delivered row; the rows still waiting (the open one
// among them) are added, so the tray is never behind this machine's count.
TEST_F(StatusRefresh, ServerTotalGainsTheSecondsNotYetDelivered) {
  ASSERT_TRUE(storeKey(paths, "abcd-efgh-ijkl-mnop-qrst-uvwx"));
  item.attachAccount(&account);
  auto now = static_cast<int64_t>(clock.wall());
  for (auto [ts, secs, synced] : {std::tuple{now - 1000, 600, 1},
                                  {now - 400, 120, 0},
                                  {now - 280, 100, 2},
                                  {now - 180, 30, 0}}) {
    common::Stmt q(db.db(),
                   "INSERT INTO heartbeat(ts, active, app, title, duration_ms, counted, "
                   "project_name, synced) VALUES(?, 1, 'Code', 'x', ?, 1, 'p', ?);");
    ASSERT_EQ(q.bind(1, ts).bind(2, int64_t{secs} * 1000).bind(3, int64_t{synced}).step(),
              SQLITE_DONE);
  }
  struct Case {
    const char* body;
    std::string title, tip;
  } cases[] = {
      {R"({"data": {"grand_total": {"text": "10 mins", "total_seconds": 600},
                    "all": {"text": "15 mins", "total_seconds": 900}}})",
       "14 mins", "vanto.zarn — work 14 mins · everything tracked 19 mins"},
      // Without seconds there is nothing to add to.
      {R"({"data": {"grand_total": {"text": "10 mins"}}})", "10 mins",
       "vanto.zarn — today's work 10 mins"},
  };
  for (const Case& c : cases) {
    http.answer = [&](const HttpRequest&) { return HttpResponse{false, "", 200, c.body}; };
    refresh();
    EXPECT_EQ(shell.item.title, c.title);
    EXPECT_EQ(shell.item.toolTip, c.tip);
  }
  EXPECT_EQ(undeliveredSeconds(db, clock.wall()), 250);
  EXPECT_EQ(todaySeconds(db, clock.wall()), 850);
}

// When this computer's server cannot be had, the tooltip says why in one line.
TEST_F(StatusRefresh, ToolTipNamesTheMissingLocalServer) {
  ASSERT_TRUE(storeKey(paths, "abcd-efgh-ijkl-mnop-qrst-uvwx"));
  SpawnedChildren children{scheduler};
  LocalServer local{scheduler, http, children, {tmp / "bin/vanto-server", 1, tmp / "srv"}, nullptr};
  item.attachLocalServer(&local);
  local.ensure(true);
  scheduler.runPosted();  // nothing answers; the binary is missing
  ASSERT_EQ(local.state(), LocalServerState::failed);
  refresh();
  EXPECT_EQ(shell.item.toolTip,
            "vanto.zarn — today's work (time on a project)\nThis computer's server is not "
            "running: vanto-server is not installed beside vanto (" +
                tmp / "bin/vanto-server" + ")");
}

}  // namespace
}  // namespace app
