// The monitored apps window against a real tracked file and a real database
// holding today's untracked time.

#include "app/core/windows/MonitoredApps.hpp"

#include <gtest/gtest.h>

#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

InstalledApp choice(std::string id, bool suggested, bool hidden) {
  InstalledApp app;
  app.name = id;
  app.bundleID = std::move(id);
  app.suggested = suggested;
  app.hidden = hidden;
  return app;
}

class MonitoredAppsWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath)); }

  void untrackedToday(const std::string& id, int64_t seconds) {
    common::Stmt q(db.db(),
                   "INSERT OR REPLACE INTO untracked_day(day, app_id, app, seconds) "
                   "VALUES(?, ?, ?, ?);");
    q.bind(1, localDayKey(clock.wall()));
    q.bind(2, id);
    q.bind(3, id);
    q.bind(4, seconds);
    ASSERT_EQ(q.step(), SQLITE_DONE);
  }
  std::vector<std::string> visibleIDs() {
    std::vector<std::string> out;
    for (auto& a : window.visible()) out.push_back(a.bundleID);
    return out;
  }

  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  Database db;
  testing::ManualClock clock;
  TrackedApps tracked{paths, clock};
  Untracked untracked{db, clock};
  std::vector<InstalledApp> choices;
  MonitoredApps window{paths, tracked, untracked, clock, [this] { return choices; }};
};

TEST_F(MonitoredAppsWindow, CountLineHidesAccessoriesButNotTrackedOnes) {
  for (int i = 0; i < 40; ++i) choices.push_back(choice("app" + std::to_string(i), i < 3, false));
  for (int i = 0; i < 12; ++i) choices.push_back(choice("acc" + std::to_string(i), true, true));
  window.show();
  // The first showing creates the file with the suggested apps that are not hidden.
  EXPECT_EQ(tracked.trackedIDs(), (std::set<std::string>{"app0", "app1", "app2"}));
  EXPECT_EQ(window.countLine(), "40 shown · 12 accessories hidden");
  window.toggleShowAll(true);
  EXPECT_EQ(window.countLine(), "52 apps");

  window.toggled(45, true);  // acc5
  window.toggleShowAll(false);
  EXPECT_EQ(window.countLine(), "41 shown · 11 accessories hidden");
  EXPECT_EQ(visibleIDs().back(), "acc5");

  // A second showing leaves an existing file alone.
  tracked.setTrackedApps({});
  window.show();
  EXPECT_TRUE(tracked.trackedIDs().empty());
}

TEST_F(MonitoredAppsWindow, UntrackedTimesAndSummary) {
  choices = {choice("a", false, false), choice("b", false, false), choice("c", false, false)};
  tracked.setTrackedApps({"c"});
  untrackedToday("a", 59);
  untrackedToday("b", 0);
  untrackedToday("c", 600);  // tracked now: neither shown nor summed
  window.show();
  EXPECT_EQ(window.timeText(window.visible()[0]), "");
  EXPECT_EQ(window.untrackedLine(), "Time in apps you don't track is shown here, and only here.");

  untrackedToday("a", 60);
  window.show();
  EXPECT_EQ(window.timeText(window.visible()[0]), "1 min");
  EXPECT_EQ(window.timeText(window.visible()[2]), "");
  EXPECT_EQ(window.untrackedLine(),
            "Today, 1 min in apps you don't track. Counted only on this computer; nothing about "
            "it is uploaded.");

  // Switching it on takes its time out of the summary at once.
  testing::LogCapture logs;
  window.toggled(0, true);
  EXPECT_EQ(window.timeText(window.visible()[0]), "");
  EXPECT_EQ(window.untrackedLine(), "Time in apps you don't track is shown here, and only here.");
  window.toggled(0, false);
  window.toggled(7, true);
  EXPECT_EQ(logs.messages(),
            (std::vector<std::string>{"tracking 2 apps", "monitored apps: added a (2 tracked)",
                                      "tracking 1 apps", "monitored apps: removed a (1 tracked)"}));
}

TEST_F(MonitoredAppsWindow, ToggleAllChangesOnlyVisibleApps) {
  choices = {choice("a", true, false), choice("b", false, false), choice("h", false, true)};
  window.toggleAllApps();  // nothing listed yet
  EXPECT_FALSE(common::pathExists(paths.trackedPath));
  window.show();
  EXPECT_EQ(tracked.trackedIDs(), (std::set<std::string>{"a"}));
  window.toggleAllApps();
  EXPECT_EQ(tracked.trackedIDs(), (std::set<std::string>{"a", "b"}));
  window.toggleAllApps();
  EXPECT_TRUE(tracked.trackedIDs().empty());
  EXPECT_EQ(window.countLine(), "2 shown · 1 accessories hidden");
}

}  // namespace
}  // namespace app
