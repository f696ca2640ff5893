// The settings window against real key files and the settings store. The key
// checks themselves belong to the wizard's tests; this window never asks.

#include "app/core/windows/SettingsForm.hpp"

#include <gtest/gtest.h>

#include "app/core/Settings.hpp"
#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

constexpr const char* kKey = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX";

class TrustPlatform : public Platform {
 public:
  std::string homeDirectory() override { return "/nonexistent"; }
  bool accessibilityTrusted() override { return trusted; }
  std::string hostName() override { return "devbox"; }
  bool frontWindowAvailable() override { return frontWindow; }
  bool desktopExtensionMissing() override { return extensionMissing; }
  bool installDesktopExtension(std::string* err) override {
    ++installs;
    *err = installError;
    if (installError.empty()) extensionMissing = false, frontWindow = true;
    return installError.empty();
  }
  bool trusted = true;
  bool frontWindow = true;
  bool extensionMissing = false;
  std::string installError;
  int installs = 0;
};

class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
    // Nothing listens there: the engine's own checks fail quietly.
    settings.setValue("serverURL", std::string("http://127.0.0.1:9"));
  }
  std::optional<std::string> server() { return app::settings::text(settings, "serverURL"); }

  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  Database db;
  testing::MemorySettingsStore settings;
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler};
  TrustPlatform platform;
  Account account{paths, settings, platform, http, {}};
  Uploader uploader{db,       paths,   settings,
                    platform, clock,   scheduler,
                    http,     account, Uploader::Hooks{[] { return std::nullopt; }, nullptr}};
  LoginItemStatus login = LoginItemStatus::notRegistered;
  std::optional<std::string> loginError;
  std::vector<bool> registrations, approvalPrompts;
  std::vector<std::string> alerts;
  int refreshes = 0;
  SettingsForm form{
      paths,
      settings,
      account,
      uploader,
      platform,
      clock,
      {"http://localhost:8080"},
      SettingsForm::Hooks{
          [this] { ++refreshes; },
          nullptr,
          [this] { return login; },
          [this](bool on) {
            registrations.push_back(on);
            if (!loginError) login = on ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
            return loginError;
          },
          nullptr,
          [this](bool force) { approvalPrompts.push_back(force); },
          nullptr,
          [this](const std::string& m, const std::string& i) { alerts.push_back(m + " | " + i); },
      }};
};

TEST_F(SettingsWindow, KeyStateLines) {
  struct Case {
    const char* field;
    KeyStatus status;
    StateLine line;
  } cases[] = {
      {" ",
       {},
       {"No key — nothing is tracked. Get one from the dashboard's Settings page.", Tone::orange}},
      {"ABCD-EFGH",
       {},
       {"✗ Not a tessel key (expected XXXX-XXXX-XXXX-XXXX-XXXX-XXXX).", Tone::red}},
      {kKey, {}, {"Saved — verifying…", Tone::secondary}},
      {kKey,
       {KeyStatus::rejected, ""},
       {"✗ The server rejected this key — regenerate it on the dashboard and paste the new one.",
        Tone::red}},
      {kKey,
       {KeyStatus::offline, ""},
       {"⚠ Saved — server unreachable, will verify on the next upload.", Tone::orange}},
      {kKey,
       KeyStatus::Verified("ada@example.com"),
       {"✓ Accepted by the server as ada@example.com.", Tone::green}},
      {kKey, KeyStatus::Verified(""), {"✓ Accepted by this computer's server.", Tone::green}},
  };
  for (const auto& c : cases) {
    common::writeFile(paths.keyPath, c.field, 0600, nullptr);
    account.setKeyStatus(c.status);
    form.refresh();
    EXPECT_EQ(form.keyState(), c.line) << c.field;
  }
}

TEST_F(SettingsWindow, KeyIsStoredPerKeystrokeAndClearedWhenEmptied) {
  testing::LogCapture logs;
  form.refresh();
  form.keyEdited(std::string(" ") + kKey + " ");
  EXPECT_EQ(readKey(paths), kKey);
  form.keyEdited(kKey);  // the same key again stores nothing
  form.keyEdited("ABCD-EFGH-IJKL");
  EXPECT_EQ(readKey(paths), kKey);  // a partial key leaves the stored one
  EXPECT_EQ(form.keyState().tone, Tone::red);
  form.keyEdited("");
  EXPECT_FALSE(common::pathExists(paths.keyPath));
  EXPECT_EQ(form.keyState().tone, Tone::orange);
  form.keyEdited("");
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"tessel key stored",
                                                       "tessel key cleared — tracking disabled"}));
  EXPECT_EQ(refreshes, 5);
}

TEST_F(SettingsWindow, ServerFieldRules) {
  form.refresh();
  EXPECT_EQ(form.serverText(), "http://127.0.0.1:9");
  struct Step {
    const char* typed;
    std::optional<std::string> stored;
  } steps[] = {
      {"example.com", "http://127.0.0.1:9"},  // no scheme: nothing stored
      {"h", "http://127.0.0.1:9"},
      {"http:", "http:"},  // each text that parses with a scheme is stored
      {"http://a", "http://a"},
      {"http://a b", "http://a"},
      {" https://vanto.example.com/ ", "https://vanto.example.com/"},
      {"", "http://localhost:8080"},  // empty: the fallback
  };
  for (const auto& s : steps) {
    form.serverEdited(s.typed);
    EXPECT_EQ(server(), s.stored) << s.typed;
  }
  // vanto-cli follows the field: a team's server is written to its file,
  // this computer's needs none.
  const std::string cliServer = paths.dataDir + "/server";
  EXPECT_FALSE(common::pathExists(cliServer));
  form.serverEdited("https://team.example.com/");
  std::string text, err;
  ASSERT_TRUE(common::readFile(cliServer, &text, &err)) << err;
  EXPECT_EQ(text, "https://team.example.com\n");
  form.serverEdited("");
  EXPECT_FALSE(common::pathExists(cliServer));

  settings.remove("serverURL");
  form.refresh();
  EXPECT_EQ(form.serverText(), "http://localhost:8080");

  // The dashboard is the server's own until the user names another, and
  // follows the server the app uses, vanto-cli's file included.
  EXPECT_EQ(form.dashboardText(), "http://localhost:8080/dashboard");
  ASSERT_TRUE(common::writeFile(cliServer, "https://cli.example.com\n", 0600, &err)) << err;
  form.refresh();
  EXPECT_EQ(form.dashboardText(), "https://cli.example.com/dashboard");
  form.serverEdited("https://team.example.com");
  EXPECT_EQ(form.dashboardText(), "https://team.example.com/dashboard");
  EXPECT_EQ(form.dashboardDefault(), "https://team.example.com/dashboard");
  form.dashboardEdited(" anything ");
  EXPECT_EQ(settings.value("dashboardURL"), SettingValue(std::string("anything")));
  form.serverEdited("https://other.example.com");
  form.refresh();
  EXPECT_EQ(form.dashboardText(), "anything") << "the user's own stays";
  for (const char* unset : {"", " https://other.example.com/dashboard "}) {
    form.dashboardEdited("anything");
    form.dashboardEdited(unset);
    EXPECT_FALSE(settings.value("dashboardURL")) << "'" << unset << "' is the default";
  }
  form.refresh();
  EXPECT_EQ(form.dashboardText(), "https://other.example.com/dashboard");
}

TEST_F(SettingsWindow, UploadLine) {
  struct Case {
    std::optional<double> ago;
    int pending;
    std::optional<std::string> error;
    const char* text;
  } cases[] = {
      {std::nullopt, 0, std::nullopt, "no upload yet"},
      {0, 0, std::nullopt, "last upload 0s ago"},
      {59.9, 0, std::nullopt, "last upload 59s ago"},
      {60, 1, std::nullopt, "last upload 1m ago · 1 rows waiting"},
      {61, 0, std::nullopt, "last upload 1m ago"},
      {3599, 12, "HTTP 500", "last upload 59m ago · 12 rows waiting · HTTP 500"},
      {std::nullopt, 0, "HTTP 500", "no upload yet · HTTP 500"},
  };
  double now = 1'800'000'000;
  for (const auto& c : cases) {
    std::optional<double> last;
    if (c.ago) last = now - *c.ago;
    EXPECT_EQ(uploadStateText(last, now, c.pending, c.error), c.text);
  }
}

TEST_F(SettingsWindow, LoginStates) {
  struct Case {
    LoginItemStatus status;
    StateLine line;
    bool checked, button;
  } cases[] = {
      {LoginItemStatus::notRegistered, {"Off", Tone::secondary}, false, false},
      {LoginItemStatus::enabled, {"On", Tone::green}, true, false},
      {LoginItemStatus::requiresApproval,
       {"Waiting for approval in the system settings", Tone::orange},
       false,
       true},
      {LoginItemStatus::notFound, {"Off (run an installed copy)", Tone::orange}, false, false},
      {LoginItemStatus::other, {"Unknown", Tone::secondary}, false, false},
  };
  for (const auto& c : cases) {
    login = c.status;
    form.refresh();
    EXPECT_EQ(form.loginState(), c.line);
    EXPECT_EQ(form.launchAtLogin(), c.checked);
    EXPECT_EQ(form.loginButtonVisible(), c.button);
  }
}

TEST_F(SettingsWindow, TogglingLaunchAtLogin) {
  settings.setValue("launchAtLoginPrompted", true);
  form.toggleLaunchAtLogin(true);
  EXPECT_TRUE(form.launchAtLogin());
  EXPECT_EQ(settings.value("launchAtLoginAutoApplied"), SettingValue(true));
  EXPECT_EQ(settings.value("launchAtLoginPrompted"), SettingValue(false));
  EXPECT_TRUE(approvalPrompts.empty());
  EXPECT_TRUE(alerts.empty());

  loginError = "the autostart folder is read-only";
  form.toggleLaunchAtLogin(false);
  EXPECT_TRUE(form.launchAtLogin());  // still registered
  EXPECT_EQ(alerts, std::vector<std::string>{
                        "the autostart folder is read-only | Launch at login is an entry in the "
                        "desktop's autostart folder (~/.config/autostart), and it could not be "
                        "changed."});
  EXPECT_EQ(registrations, (std::vector<bool>{true, false}));
}

TEST_F(SettingsWindow, SwitchesAndAccessibility) {
  form.refresh();
  EXPECT_TRUE(form.showToday());
  EXPECT_TRUE(form.logToFile());
  form.toggleShowToday(false);
  form.toggleLogging(false);
  EXPECT_EQ(settings.value("showTodayInStatusBar"), SettingValue(false));
  EXPECT_EQ(settings.value("logToFile"), SettingValue(false));
  EXPECT_EQ(refreshes, 1);

  EXPECT_EQ(form.a11yState(),
            (StateLine{"✓ Window titles are captured: this desktop needs no permission for them.",
                       Tone::green}));
  EXPECT_FALSE(form.a11yButtonVisible());
  platform.trusted = false;
  form.openA11y();  // the line waits for the next refresh
  EXPECT_EQ(form.a11yState().tone, Tone::green);
  form.refreshA11y();
  EXPECT_EQ(form.a11yState(),
            (StateLine{"Accessibility: not granted — titles hidden, no project attribution.",
                       Tone::orange}));
  EXPECT_TRUE(form.a11yButtonVisible());
  EXPECT_EQ(SettingsForm::versionText(), "Version " + appVersion());
}

// Where the desktop hides the front window the line says so; under GNOME
// without the app's extension the button offers to install it.
TEST_F(SettingsWindow, FrontWindowNotAvailableAndTheExtensionOffer) {
  struct Case {
    bool extensionMissing;
    std::string installError;
    bool buttonVisible;
    bool availableAfterClick;
    std::vector<std::string> alerts;
  };
  const Case cases[] = {
      {false, "", false, false, {}},
      {true, "", true, true, {}},
      {true,
       "log out and back in to start the extension",
       true,
       false,
       {"The GNOME Shell extension is not running yet | log out and back in to start the "
        "extension"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installError);
    platform.frontWindow = false;
    platform.extensionMissing = c.extensionMissing;
    platform.installError = c.installError;
    platform.installs = 0;
    alerts.clear();
    form.refreshA11y();
    EXPECT_EQ(form.a11yState(),
              (StateLine{"front window not available on this desktop", Tone::orange}));
    EXPECT_EQ(form.a11yButtonVisible(), c.buttonVisible);
    if (!c.buttonVisible) continue;
    EXPECT_EQ(form.a11yButtonText(), "Install GNOME Shell Extension");
    form.openA11y();
    EXPECT_EQ(platform.installs, 1);
    EXPECT_EQ(alerts, c.alerts);
    EXPECT_EQ(form.a11yState().tone, c.availableAfterClick ? Tone::green : Tone::orange);
    EXPECT_EQ(form.a11yButtonText(), c.availableAfterClick ? "Open Desktop Settings\u2026"
                                                           : "Install GNOME Shell Extension");
  }
}

}  // namespace
}  // namespace app
