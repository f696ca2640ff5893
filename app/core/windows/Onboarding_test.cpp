// The setup wizard against real files, a real database and vanto-devserver
// for the key and name checks.

#include "app/core/windows/Onboarding.hpp"

#include <gtest/gtest.h>

#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "common/Files.hpp"
#include "testing/DevServer.hpp"
#include "testing/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using vanto::testing::DevServer;
using vanto::testing::TempDir;

class TrustPlatform : public Platform {
 public:
  std::string homeDirectory() override { return "/nonexistent"; }
  bool accessibilityTrusted() override { return trusted; }
  std::string hostName() override { return "devbox"; }
  bool frontWindowAvailable() override { return frontWindow && !extensionMissing; }
  bool desktopExtensionMissing() override { return extensionMissing; }
  bool installDesktopExtension(std::string* err) override {
    ++installs;
    *err = "takes effect at the next login";
    return false;
  }
  bool trusted = true;
  bool frontWindow = true;
  bool extensionMissing = false;
  int installs = 0;
};

using vanto::testing::contents;

InstalledApp choice(std::string id, bool suggested, bool hidden) {
  InstalledApp app;
  app.name = id;
  app.bundleID = std::move(id);
  app.suggested = suggested;
  app.hidden = hidden;
  return app;
}

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
    settings.setValue("serverURL", server.url());
  }

  void goTo(int step) {
    while (wizard.step() < step) {
      if (wizard.step() == Onboarding::nameStep) {
        settings.setValue("name", std::string("ada"));
        wizard.nameEdited("ada");
      }
      wizard.next();
    }
  }
  // Runs server answers until `done` holds.
  template <class F>
  void waitUntil(F done) {
    while (!done()) ASSERT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
  }
  size_t requestsTo(const std::string& path) {
    size_t n = 0;
    for (auto& r : server.requests()) n += r["path"] == path;
    return n;
  }
  size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
  }

  DevServer server;
  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  Database db;
  testing::MemorySettingsStore settings;
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler, 3s};
  TrustPlatform platform;
  int refreshes = 0, closes = 0;
  std::vector<bool> launchChoices;
  bool loginEnabled = false;
  std::vector<std::string> opened;
  Account account{paths, settings, platform, http, {}};
  TrackedApps tracked{paths, clock};
  TrackedSites trackedSites{paths, clock};
  std::vector<InstalledApp> choices = {choice("code", true, false), choice("gimp", false, false),
                                       choice("settings", true, true),
                                       choice("tetris", false, true)};
  Onboarding wizard{paths,
                    settings,
                    account,
                    tracked,
                    trackedSites,
                    platform,
                    scheduler,
                    [this] { return choices; },
                    Onboarding::Hooks{
                        nullptr,
                        [this] { ++closes; },
                        [this] { ++refreshes; },
                        nullptr,
                        [this](bool on) { launchChoices.push_back(on); },
                        [this] { return loginEnabled; },
                        [this](const std::string& url) { opened.push_back(url); },
                        nullptr,
                        [this] { return dashboard; },
                    }};
  std::string dashboard = "http://localhost:3100";
};

TEST_F(Wizard, FrameOfEachStepAndNoStepBlocksNext) {
  struct Row {
    int step;
    bool back;
    const char* next;
    const char* foot;
    const char* rail;  // markers of steps 0..6
  } rows[] = {
      {0, false, "Begin", "cancel any time", "01 02 03 04 05 06 07"},
      {1, true, "Next", "cancel any time", "✓ 02 03 04 05 06 07"},
      {2, true, "Next", "cancel any time", "✓ ✓ 03 04 05 06 07"},
      {6, true, "Finish", "", "✓ ✓ ✓ ✓ ✓ ✓ 07"},
  };
  for (const auto& row : rows) {
    goTo(row.step);  // an empty key field does not stop Next on the key step
    ASSERT_EQ(wizard.step(), row.step);
    EXPECT_EQ(wizard.backVisible(), row.back) << row.step;
    EXPECT_EQ(wizard.nextTitle(), row.next) << row.step;
    EXPECT_EQ(wizard.footNote(), row.foot) << row.step;
    std::string rail;
    for (int i = 0; i < Onboarding::kStepCount; ++i) rail += (i ? " " : "") + wizard.railMarker(i);
    EXPECT_EQ(rail, row.rail);
    EXPECT_EQ(wizard.railState(row.step), Onboarding::RailState::current);
  }
  wizard.back();
  EXPECT_EQ(wizard.step(), 5);
  wizard.next();
  wizard.next();  // Finish
  EXPECT_EQ(wizard.step(), 6);
  EXPECT_EQ(settings.value("onboarded"), SettingValue(true));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(launchChoices, std::vector<bool>{true}) << "on by default";
  EXPECT_FALSE(common::pathExists(paths.keyPath));

  // The step survives closing and reopening.
  wizard.show();
  EXPECT_EQ(wizard.step(), 6);
}

TEST_F(Wizard, KeyIsStoredTrimmedOnceVerifiedAndCleared) {
  testing::LogCapture logs;
  goTo(Onboarding::keyStep);
  EXPECT_EQ(wizard.keyState(), (StateLine{"no key yet — nothing is tracked", Tone::muted}));

  wizard.keyEdited("ABCD-EFGH");
  EXPECT_EQ(wizard.keyState(),
            (StateLine{"✗ not a tessel key (expected XXXX-XXXX-XXXX-XXXX-XXXX-XXXX)", Tone::red}));
  EXPECT_FALSE(common::pathExists(paths.keyPath));

  wizard.keyEdited(std::string("  ") + DevServer::kKey + "\n");
  EXPECT_EQ(contents(paths.keyPath), std::string(DevServer::kKey) + "\n");
  EXPECT_EQ(wizard.keyState(), (StateLine{"saved — verifying…", Tone::muted}));
  waitUntil([&] { return wizard.keyState().tone == Tone::good; });
  EXPECT_EQ(wizard.keyState().text, "✓ accepted by the server as test@example.com");
  wizard.keyEdited(DevServer::kKey);
  EXPECT_EQ(count(logs.messages(), "tessel key stored (setup wizard)"), 1u);

  // Reopened, the field shows the stored key.
  wizard.back();
  wizard.next();
  EXPECT_EQ(wizard.keyText(), DevServer::kKey);

  wizard.keyEdited("");
  EXPECT_FALSE(common::pathExists(paths.keyPath));
  EXPECT_EQ(wizard.keyState().text, "no key yet — nothing is tracked");
  EXPECT_GE(refreshes, 4);

  account.setKeyStatus({KeyStatus::rejected, ""});
  wizard.keyEdited("WXYZ-WXYZ-WXYZ-WXYZ-WXYZ-WXYZ");
  waitUntil([&] { return wizard.keyState().tone == Tone::red; });
  EXPECT_EQ(wizard.keyState().text, "✗ the server rejected this key — regenerate it");
}

// The key step's Server field sets the server of both programs; the key's
// line names the server it could not reach; empty is this computer's.
TEST_F(Wizard, ServerFieldServesBothProgramsAndTheUnreachableOneIsNamed) {
  goTo(Onboarding::keyStep);
  EXPECT_EQ(wizard.serverText(), server.url());
  const std::string cliServer = paths.dataDir + "/server";
  wizard.serverEdited("http://127.0.0.1:9/");
  EXPECT_EQ(contents(cliServer), "http://127.0.0.1:9\n");
  wizard.keyEdited(DevServer::kKey);
  waitUntil([&] { return wizard.keyState().tone == Tone::orange; });
  EXPECT_EQ(wizard.keyState().text,
            "⚠ saved — server unreachable at http://127.0.0.1:9, verifies on the next upload");

  wizard.serverEdited("");
  EXPECT_FALSE(settings.value("serverURL"));
  EXPECT_FALSE(common::pathExists(cliServer));
  wizard.back();
  wizard.next();
  EXPECT_EQ(wizard.serverText(), "") << "this computer's server";
}

TEST_F(Wizard, DashboardOpensOnlyAWebAddress) {
  wizard.openDashboard();
  dashboard = "not a url";
  wizard.openDashboard();
  EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:3100"});
}

TEST_F(Wizard, NameCheckOutcomes) {
  ASSERT_TRUE(storeKey(paths, DevServer::kKey));
  ASSERT_TRUE(server.addAccount("QQQQ-QQQQ-QQQQ-QQQQ-QQQQ-QQQQ", "o@example.com", "taken"));
  struct Case {
    const char* name;
    nlohmann::json fault;  // null: the server answers as it would
    bool advances;
    StateLine state;  // after the answer
    std::optional<std::string> saved;
  } cases[] = {
      {"ada", nullptr, true, {"will appear as ada", Tone::text}, "ada"},
      {"taken", nullptr, false, {"✗ that name is taken — try another", Tone::red}, std::nullopt},
      {"x",
       {{"path", kProfilePath},
        {"status", 400},
        {"body", R"({"error":"too short"})"},
        {"count", 1}},
       false,
       {"✗ too short", Tone::red},
       std::nullopt},
      // The unreachable server last: the client may retry a closed connection.
      {"bob",
       {{"path", kProfilePath}, {"close", true}, {"count", 2}},
       true,
       {"⚠ saved — server unreachable, it syncs later", Tone::orange},
       "bob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.remove("name");
    while (wizard.step() > Onboarding::keyStep) wizard.back();
    goTo(Onboarding::keyStep);
    wizard.next();
    ASSERT_EQ(wizard.step(), Onboarding::nameStep);
    if (!c.fault.is_null()) {
      ASSERT_TRUE(server.fault(c.fault));
    }
    size_t before = requestsTo(kProfilePath);
    wizard.nameEdited(std::string(" ") + c.name + " ");
    wizard.next();
    wizard.next();  // pressed twice while the check is in flight
    EXPECT_TRUE(wizard.nameBusy());
    EXPECT_EQ(wizard.nameState(), (StateLine{"checking…", Tone::muted}));
    waitUntil([&] { return !wizard.nameBusy(); });
    // Window titles need no permission here: the Accessibility step is passed over.
    EXPECT_EQ(wizard.step(), c.advances ? Onboarding::appsStep : Onboarding::nameStep);
    EXPECT_EQ(settings.value("name"),
              c.saved ? std::optional<SettingValue>(*c.saved) : std::nullopt);
    if (!c.advances || c.state.tone == Tone::orange) {
      EXPECT_EQ(wizard.nameState(), c.state);
    }
    if (c.fault.is_null()) {
      EXPECT_EQ(requestsTo(kProfilePath) - before, 1u);
    }
  }
}

TEST_F(Wizard, NameUnchangedOrEmpty) {
  settings.setValue("name", std::string("ada"));
  goTo(Onboarding::nameStep - 1);
  wizard.next();
  EXPECT_EQ(wizard.nameText(), "ada");  // filled from the setting
  wizard.nameEdited("  ");
  EXPECT_EQ(wizard.nameState(), (StateLine{"current: ada", Tone::muted}));
  wizard.next();
  EXPECT_EQ(wizard.nameState(), (StateLine{"✗ a name is required", Tone::red}));
  EXPECT_EQ(wizard.step(), Onboarding::nameStep);
  wizard.nameEdited("ada");
  wizard.next();
  EXPECT_EQ(wizard.step(), Onboarding::appsStep);
  EXPECT_EQ(requestsTo(kProfilePath), 0u);
}

TEST_F(Wizard, AccessibilityStepOnlyWhereTheDesktopNeedsSomething) {
  // Titles are readable without a permission: the first step says so, and
  // Next and Back pass over the step.
  EXPECT_EQ(wizard.welcomeNote(),
            (StateLine{"✓ Window titles are readable on this desktop: there is no permission to "
                       "grant.",
                       Tone::good}));
  settings.setValue("name", std::string("ada"));
  goTo(Onboarding::nameStep);
  wizard.nameEdited("ada");
  wizard.next();
  EXPECT_EQ(wizard.step(), Onboarding::appsStep);
  wizard.back();
  EXPECT_EQ(wizard.step(), Onboarding::nameStep);

  // A desktop that hides the front window: the step says what it needs, with
  // nothing to grant.
  platform.frontWindow = false;
  EXPECT_EQ(wizard.welcomeNote(), StateLine{});
  wizard.next();
  ASSERT_EQ(wizard.step(), Onboarding::accessibilityStep);
  EXPECT_EQ(wizard.a11yState().tone, Tone::orange);
  EXPECT_EQ(wizard.a11yState().text.rfind("front window not available on this desktop: ", 0), 0u);
  EXPECT_FALSE(wizard.grantVisible());

  // GNOME on Wayland without the extension: the button installs it.
  platform.extensionMissing = true;
  wizard.back();
  wizard.next();
  ASSERT_TRUE(wizard.grantVisible());
  EXPECT_EQ(wizard.grantTitle(), "Install extension");
  wizard.grantA11y();
  EXPECT_EQ(platform.installs, 1);
  EXPECT_EQ(wizard.a11yState(), (StateLine{"takes effect at the next login", Tone::orange}));

  // A platform that asks for a permission: Grant, then a recheck 1.5 s later.
  platform.extensionMissing = false;
  platform.frontWindow = true;
  platform.trusted = false;
  wizard.back();
  wizard.next();
  ASSERT_EQ(wizard.step(), Onboarding::accessibilityStep);
  EXPECT_EQ(wizard.grantTitle(), "Grant");
  EXPECT_EQ(wizard.a11yState().tone, Tone::orange);
  platform.trusted = true;
  wizard.grantA11y();
  scheduler.advance(1.4);
  EXPECT_EQ(wizard.a11yState().tone, Tone::orange);
  scheduler.advance(0.1);
  EXPECT_EQ(wizard.a11yState(),
            (StateLine{"✓ Accessibility granted — window titles are captured.", Tone::good}));
}

TEST_F(Wizard, LastStepAsksAboutLaunchAtLogin) {
  goTo(Onboarding::doneStep);
  EXPECT_TRUE(wizard.launchAtLogin()) << "on by default";
  wizard.toggleLaunchAtLogin(false);
  wizard.next();
  EXPECT_EQ(launchChoices, std::vector<bool>{false});

  // Run again after the choice was made: it shows what is in place.
  settings.setValue("launchAtLoginAutoApplied", true);
  wizard.back();
  wizard.next();
  EXPECT_FALSE(wizard.launchAtLogin());
  loginEnabled = true;
  wizard.back();
  wizard.next();
  EXPECT_TRUE(wizard.launchAtLogin());
}

TEST_F(Wizard, AppsStepPreTicksOnceAndSavesEverySwitch) {
  testing::LogCapture logs;
  goTo(Onboarding::appsStep);
  EXPECT_EQ(tracked.trackedIDs(), (std::set<std::string>{"code"}));
  EXPECT_EQ(contents(paths.trackedPath), formatTrackedApps({"code"}));
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& a : wizard.visible()) out.push_back(a.bundleID);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"code", "gimp"}));

  EXPECT_EQ(wizard.noAppsWarning(), StateLine{});
  wizard.toggled(0, false);  // off: the file now holds nothing, and a revisit keeps it so
  EXPECT_EQ(contents(paths.trackedPath), formatTrackedApps({}));
  EXPECT_EQ(count(logs.messages(), "monitored apps: removed code (0 tracked)"), 1u);
  const StateLine warning{"⚠ No app is switched on, so nothing will be recorded.", Tone::orange};
  EXPECT_EQ(wizard.noAppsWarning(), warning);
  wizard.back();
  wizard.next();
  EXPECT_TRUE(tracked.trackedIDs().empty());
  goTo(Onboarding::doneStep);  // and the last step says it again
  EXPECT_EQ(wizard.noAppsWarning(), warning);
  while (wizard.step() > Onboarding::appsStep) wizard.back();

  wizard.toggleShowAll(true);
  EXPECT_EQ(names(), (std::vector<std::string>{"code", "gimp", "settings", "tetris"}));
  wizard.toggled(3, true);
  wizard.toggleShowAll(false);
  EXPECT_EQ(names(), (std::vector<std::string>{"code", "gimp", "tetris"}));  // hidden but tracked
  EXPECT_EQ(contents(paths.trackedPath), formatTrackedApps({"tetris"}));
  wizard.toggled(9, true);  // no such row
  EXPECT_EQ(tracked.trackedIDs(), (std::set<std::string>{"tetris"}));
}

TEST_F(Wizard, SitesAreSavedOnlyByNext) {
  trackedSites.setTrackedSites({{"Docs", "https://docs.example.com"}});
  goTo(Onboarding::sitesStep);
  EXPECT_EQ(wizard.sitesState(), (StateLine{"1 site tracked.", Tone::muted}));

  wizard.siteNameEdited("GitHub");
  wizard.siteURLEdited("   ");
  wizard.addSite();
  EXPECT_EQ(wizard.sitesState(), (StateLine{"A site needs both a name and a URL.", Tone::red}));
  EXPECT_EQ(wizard.siteNameText(), "GitHub");
  EXPECT_EQ(wizard.siteURLText(), "   ");

  wizard.siteURLEdited(" https://github.com ");
  wizard.addSite();
  wizard.siteNameEdited("Tracker");
  wizard.siteURLEdited("https://tracker.example.com");
  wizard.addSite();
  EXPECT_EQ(wizard.sitesState().text, "3 sites tracked.");
  EXPECT_EQ(wizard.siteNameText(), "");
  EXPECT_EQ(wizard.siteURLText(), "");

  // Back and Cancel drop the additions; the file is read again on reopening.
  wizard.back();
  wizard.cancel();
  wizard.show();
  wizard.next();
  EXPECT_EQ(wizard.sites(), (std::vector<TrackedSite>{{"Docs", "https://docs.example.com"}}));

  wizard.siteNameEdited("GitHub");
  wizard.siteURLEdited("https://github.com");
  wizard.addSite();
  wizard.removeSiteRow(0);
  wizard.removeSiteRow(5);
  EXPECT_EQ(wizard.sitesState().text, "1 site tracked.");
  wizard.next();
  EXPECT_EQ(contents(paths.trackedSitesPath), R"([{"name":"GitHub","url":"https://github.com"}])");
  wizard.back();
  wizard.removeSiteRow(0);
  EXPECT_EQ(wizard.sitesState().text, "No sites yet: every tab in a tracked browser is recorded.");
  wizard.next();
  EXPECT_FALSE(common::pathExists(paths.trackedSitesPath));
}

}  // namespace
}  // namespace app
