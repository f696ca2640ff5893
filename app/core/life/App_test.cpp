#include "app/core/life/App.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/testing/CannedHttpClient.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/core/testing/RecordingShell.hpp"
#include "app/platform/scripted/ScriptedPlatform.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

constexpr const char* kKey = "abcd-efgh-ijkl-mnop-qrst-uvwx";

class AppLife : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(common::makeDirs(home, 0755, &err));
    http.answer = [](const HttpRequest& r) {
      if (r.url.find("/statusbar/today") != std::string::npos)
        return HttpResponse{false, "", 200, R"({"data": {"grand_total": {"text": "2 hrs"}}})"};
      return HttpResponse{false, "", 200, R"({"data": {"email": "dev@example.com"}})"};
    };
  }
  void put(const std::string& path, const std::string& text) {
    std::string err;
    ASSERT_TRUE(common::makeDirs(paths.dataDir, 0755, &err));
    ASSERT_TRUE(common::writeFile(path, text, 0600, &err)) << err;
  }
  // Everything a finished set-up leaves behind.
  void setUpDone() {
    put(paths.keyPath, kKey);
    put(paths.trackedPath, "com.apple.Terminal\n");
    settings.setValue(settings::kOnboarded, true);
  }
  App& make() {
    App::Config config;
    config.paths = paths;
    config.agentSync = {tmp / "bin/vanto", paths.dataDir, home + "/none", home + "/none"};
    app = std::make_unique<App>(
        App::Seams{clock, scheduler, platform, http, settings, shell, loginItem}, config);
    return *app;
  }
  std::optional<std::string> meta(const std::string& key) { return app->database().dbGetMeta(key); }
  // Position of the first message starting with `prefix`.
  long at(const std::vector<std::string>& messages, const std::string& prefix) {
    auto it = std::find_if(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
    EXPECT_NE(it, messages.end()) << prefix;
    return it - messages.begin();
  }

  TempDir tmp;
  std::string home = tmp / "home";
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), home);
  testing::ManualClock clock{1'800'000'000.0, 5000.0};
  testing::ManualScheduler scheduler{clock};
  ScriptedPlatform platform{clock, home};
  testing::CannedHttpClient http{scheduler};
  testing::MemorySettingsStore settings;
  testing::RecordingShell shell;
  XdgAutostart loginItem{tmp / "config/autostart/vanto.zarn.desktop", "/usr/bin/vanto"};
  std::unique_ptr<App> app;
};

TEST_F(AppLife, LaunchRunsItsStepsInOrder) {
  setUpDone();
  {
    // A database from before: a row delivered before projects were resolved
    // here, and an untracked day long past.
    Database old;
    ASSERT_TRUE(old.dbOpen(paths.dataDir, paths.dbPath));
    ASSERT_TRUE(old.db().exec(
        "INSERT INTO heartbeat(ts, active, synced, project) VALUES(1799990000, 1, 1, '/src/x');"
        "INSERT INTO untracked_day(day, app_id, app, seconds) VALUES('2000-01-01', 'a', 'A', 5);"));
  }
  testing::LogCapture logs;
  ASSERT_TRUE(make().launch());
  scheduler.runPosted();

  auto messages = logs.messages();
  long started = at(messages, "vanto.zarn " + appVersion() + " started. db=" + paths.dbPath +
                                  " key=valid accessibility=granted");
  EXPECT_LT(at(messages, "learned 1 project paths"), started);
  EXPECT_LT(started, at(messages, "requeued 1 rows"));
  EXPECT_LT(at(messages, "requeued 1 rows"),
            at(messages, "agent sync: vanto-cli not in the bundle"));
  EXPECT_LT(at(messages, "agent sync:"), at(messages, "launch at login: registered (1)"));

  EXPECT_EQ(meta("pid"), std::to_string(::getpid()));
  EXPECT_EQ(meta("started_at"), "1800000000");
  EXPECT_EQ(meta("accessibility"), "1");
  EXPECT_EQ(meta("version"), appVersion());
  for (const char* key :
       {"backfill_identity_v2", "backfill_agent_glyph_v1", "backfill_idle_allowance_v1",
        "backfill_project_by_agent_v1", "backfill_attribution_fallbacks_v1", "last_sample_ts"})
    EXPECT_TRUE(meta(key)) << key;
  common::Stmt days(app->database().db(), "SELECT count(*) FROM untracked_day;");
  ASSERT_EQ(days.step(), SQLITE_ROW);
  EXPECT_EQ(days.int64(0), 0) << "pruned";

  // The tray exists before the SIGTERM path, which exists before the first refresh.
  ASSERT_GE(shell.calls.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(shell.calls.begin(), shell.calls.begin() + 3),
      (std::vector<std::string>{"setupStatusItem", "installSignalHandler", "renderStatusItem"}));
  EXPECT_TRUE(shell.windows.empty());
  // The key check and the totals answered.
  EXPECT_EQ(app->account()->keyStatus(), KeyStatus::Verified("dev@example.com"));
  EXPECT_EQ(shell.item.title, "2 hrs");
  EXPECT_EQ(loginItem.status(), LoginItemStatus::enabled);

  // Timers: sampling every 2 s, uploads after 5 s, the status every 60 s.
  platform.setFront(FrontApplication{"Terminal", std::nullopt, "com.apple.Terminal", 42});
  platform.setTitle("~/src/x — zsh");
  scheduler.advance(2);
  ASSERT_TRUE(app->sampling()->collector.openInterval());
  size_t before = http.requests.size();
  scheduler.advance(60);
  EXPECT_GT(http.requests.size(), before);

  // Shutdown closes the interval, checkpoints and says so.
  app->shutdown();
  EXPECT_FALSE(app->sampling()->collector.openInterval());
  EXPECT_EQ(logs.messages().back(), "vanto.zarn stopped");
}

TEST_F(AppLife, WindowShownAtLaunch) {
  struct Case {
    bool onboarded, key, tracked, trusted;
    std::vector<Window> windows;
    bool a11yPrompt;
  };
  const Case cases[] = {
      {false, true, true, true, {Window::onboarding}, false},
      {true, false, true, true, {Window::settings}, false},
      {true, true, false, true, {Window::monitoredApps}, false},
      {true, true, true, false, {}, true},
      {true, true, true, true, {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    app.reset();
    shell = {};
    vanto::testing::TempDir dir;
    paths = AppPaths::resolve(dir.path().c_str(), home);
    if (c.key) put(paths.keyPath, kKey);
    if (c.tracked) put(paths.trackedPath, "[]");
    settings.setValue(settings::kOnboarded, c.onboarded);
    platform.setTrusted(c.trusted);
    ASSERT_TRUE(make().launch());
    EXPECT_EQ(shell.windows, c.windows);
    // The wizard asks about launch at login; nothing is registered before it has.
    if (!c.onboarded) EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "requestAccessibilityPrompt"),
              c.a11yPrompt ? 1 : 0);
    app.reset();
  }
}

TEST_F(AppLife, UnopenableDatabaseEndsTheLaunchAndShutdownDoesNothing) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(paths.dbPath, 0755, &err));  // a directory in its place
  testing::LogCapture logs;
  EXPECT_FALSE(make().launch());
  app->shutdown();
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"error: cannot open db " + paths.dbPath});
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(AppLife, UrlsAndForwardedArguments) {
  setUpDone();
  ASSERT_TRUE(make().launch());
  struct Case {
    std::vector<std::string> args;
    std::vector<Window> windows;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {{"vantozarn://sites"}, {Window::trackedSites}, {}},
      {{"vantozarn://settings/any/path?x=1"}, {Window::settings}, {}},
      {{"vantozarn://nope"}, {}, {"ignoring vantozarn://nope"}},
      {{"vantozarn:settings"}, {}, {"ignoring vantozarn:settings"}},
      {{"VantoZarn://sites", "https://example.com"}, {}, {}},  // other schemes: silently skipped
      {{"vantozarn://sites", "vantozarn://settings"}, {Window::trackedSites, Window::settings}, {}},
      {{}, {Window::settings}, {}},
      {{"--some-flag"}, {Window::settings}, {}},
  };
  for (const Case& c : cases) {
    shell.windows.clear();
    testing::LogCapture logs;
    app->handleForwardedArguments(c.args);
    EXPECT_EQ(shell.windows, c.windows) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(logs.messages(), c.logged);
  }
  // Before the setup is done, a bare second launch brings the wizard back.
  settings.setValue(settings::kOnboarded, false);
  shell.windows.clear();
  app->handleForwardedArguments({});
  EXPECT_EQ(shell.windows, std::vector<Window>{Window::onboarding});
}

TEST_F(AppLife, MenuActions) {
  setUpDone();
  ASSERT_TRUE(make().launch());
  settings.setValue(settings::kDashboardURL, std::string("https://dash.example.com"));
  app->perform(MenuAction::openDashboard);
  settings.setValue(settings::kDashboardURL, std::string("not a url"));
  app->perform(MenuAction::openDashboard);
  // Unset, it is the dashboard of the server the app uploads to, even one
  // only vanto-cli's file names.
  settings.remove(settings::kDashboardURL);
  put(paths.dataDir + "/server", "https://team.example.com/\n");
  app->perform(MenuAction::openDashboard);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://dash.example.com",
                                                    "https://team.example.com/dashboard"}));

  shell.windows.clear();
  app->perform(MenuAction::showSettings);
  app->perform(MenuAction::showMonitoredApps);
  EXPECT_EQ(shell.windows, (std::vector<Window>{Window::settings, Window::monitoredApps}));

  app->perform(MenuAction::checkForUpdates);  // no update document, no releases repository
  scheduler.runPosted();
  ASSERT_EQ(shell.alerts.size(), 1u);
  EXPECT_EQ(shell.alerts[0].message, "Could not check for updates");

  app->perform(MenuAction::quit);
  EXPECT_EQ(shell.calls.back(), "terminate");
}

}  // namespace
}  // namespace app
