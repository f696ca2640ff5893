#include "app/core/life/LaunchAtLogin.hpp"

#include <gtest/gtest.h>

#include "app/core/Settings.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/core/testing/RecordingShell.hpp"
#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

using vanto::testing::contents;

TEST(LaunchAtLogin, EntryPathFollowsXdgConfigHome) {
  EXPECT_EQ(autostartEntryPath("/cfg", "/home/u"), "/cfg/autostart/vanto.zarn.desktop");
  EXPECT_EQ(autostartEntryPath(nullptr, "/home/u"), "/home/u/.config/autostart/vanto.zarn.desktop");
  EXPECT_EQ(autostartEntryPath("", "/home/u"), "/home/u/.config/autostart/vanto.zarn.desktop");
  // XDG base directories are absolute; a relative value counts as unset.
  EXPECT_EQ(autostartEntryPath("cfg", "/home/u"), "/home/u/.config/autostart/vanto.zarn.desktop");
}

TEST(LaunchAtLogin, ExecNamesTheExecutableAsOneArgument) {
  struct Case {
    std::string path, exec;
  };
  const Case cases[] = {
      {"/usr/bin/vanto", "Exec=/usr/bin/vanto\n"},
      {"/opt/my apps/vanto", "Exec=\"/opt/my apps/vanto\"\n"},
      {"/opt/$HOME/vanto", "Exec=\"/opt/\\\\$HOME/vanto\"\n"},
      {"/opt/100%/vanto", "Exec=/opt/100%%/vanto\n"},
  };
  for (const Case& c : cases)
    EXPECT_NE(autostartEntry(c.path).find(c.exec), std::string::npos) << autostartEntry(c.path);
}

TEST(LaunchAtLogin, StatusFollowsTheEntry) {
  TempDir tmp;
  XdgAutostart item(tmp / "config/autostart/vanto.zarn.desktop", "/usr/bin/vanto");
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  std::string err;
  ASSERT_TRUE(item.registerItem(&err)) << err;
  EXPECT_EQ(contents(item.entryPath()), autostartEntry("/usr/bin/vanto"));
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);

  struct Case {
    const char* text;
    LoginItemStatus status;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=vanto\nHidden=true\n", LoginItemStatus::notRegistered},
      {"[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
      {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\n[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(common::writeFile(item.entryPath(), c.text, 0644, &err));
    EXPECT_EQ(item.status(), c.status) << c.text;
  }
  ASSERT_TRUE(item.unregisterItem(&err));
  EXPECT_FALSE(common::pathExists(item.entryPath()));
  EXPECT_TRUE(item.unregisterItem(&err)) << "already gone counts as removed";
}

// Nothing before the user is asked; the wizard's choice registers the running
// program; the user's switch in Settings is never overridden afterwards.
TEST(LaunchAtLogin, RegisteredWhenTheSetupFinishesAndNeverAgainAfterTheUserSwitchedItOff) {
  TempDir tmp;
  XdgAutostart item(tmp / "config/autostart/vanto.zarn.desktop", "/usr/bin/vanto");
  testing::MemorySettingsStore settings;
  testing::RecordingShell shell;
  testing::LogCapture logs;

  enableLaunchAtLoginIfNeeded(false, settings, item, shell);  // the first start
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(settings::launchAtLoginAutoApplied(settings));

  settings.setValue(settings::kOnboarded, true);
  applyLaunchAtLoginChoice(true, settings, item, shell);
  EXPECT_EQ(contents(item.entryPath()), autostartEntry("/usr/bin/vanto"));
  EXPECT_TRUE(settings::launchAtLoginAutoApplied(settings));

  std::string err;
  settings.setValue(settings::kLaunchAtLoginPrompted, true);
  ASSERT_TRUE(switchLaunchAtLogin(false, settings, item, &err));  // the user's switch
  EXPECT_FALSE(settings::launchAtLoginPrompted(settings));
  enableLaunchAtLoginIfNeeded(true, settings, item, shell);
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

  EXPECT_EQ(logs.messages(), std::vector<std::string>{"launch at login: registered (1)"});
  EXPECT_TRUE(shell.alerts.empty()) << "an autostart entry never waits for approval";
}

TEST(LaunchAtLogin, SetupChoiceOffRemovesOurEntry) {
  TempDir tmp;
  XdgAutostart item(tmp / "config/autostart/vanto.zarn.desktop", "/usr/bin/vanto");
  testing::MemorySettingsStore settings;
  testing::RecordingShell shell;
  std::string err;
  ASSERT_TRUE(item.registerItem(&err));
  applyLaunchAtLoginChoice(false, settings, item, shell);
  EXPECT_FALSE(common::pathExists(item.entryPath()));
  EXPECT_TRUE(settings::launchAtLoginAutoApplied(settings));
}

// The entry written by a build tree's copy starts the installed copy once
// that one runs; one the user disabled by hand (Hidden) or removed stays so.
TEST(LaunchAtLogin, AnEntryNamingAnotherProgramIsPointedAtTheRunningOne) {
  TempDir tmp;
  const std::string path = tmp / "config/autostart/vanto.zarn.desktop";
  testing::MemorySettingsStore settings;
  settings.setValue(settings::kOnboarded, true);
  settings.setValue(settings::kLaunchAtLoginAutoApplied, true);
  testing::RecordingShell shell;
  testing::LogCapture logs;
  std::string err;
  ASSERT_TRUE(XdgAutostart(path, "/work/build/bin/vanto").registerItem(&err));

  XdgAutostart installed(path, "/usr/bin/vanto");
  EXPECT_TRUE(installed.namesOtherProgram());
  enableLaunchAtLoginIfNeeded(true, settings, installed, shell);
  EXPECT_EQ(contents(path), autostartEntry("/usr/bin/vanto"));
  EXPECT_FALSE(installed.namesOtherProgram());
  enableLaunchAtLoginIfNeeded(true, settings, installed, shell);  // nothing more to do
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"launch at login: registered (1)"});

  const std::string hidden = "[Desktop Entry]\nExec=/work/build/bin/vanto\nHidden=true\n";
  ASSERT_TRUE(common::writeFile(path, hidden, 0644, &err));
  enableLaunchAtLoginIfNeeded(true, settings, installed, shell);
  EXPECT_EQ(contents(path), hidden);
  ASSERT_TRUE(installed.unregisterItem(&err));
  enableLaunchAtLoginIfNeeded(true, settings, installed, shell);
  EXPECT_FALSE(common::pathExists(path));
}

TEST(LaunchAtLogin, AnEntryThatCannotBeWrittenIsLoggedAndNotRetried) {
  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "config", "a file, not a directory", 0644, &err));
  XdgAutostart item(tmp / "config/autostart/vanto.zarn.desktop", "/usr/bin/vanto");
  testing::MemorySettingsStore settings;
  settings.setValue(settings::kOnboarded, true);  // set up before the wizard asked
  testing::RecordingShell shell;
  testing::LogCapture logs;
  enableLaunchAtLoginIfNeeded(true, settings, item, shell);
  enableLaunchAtLoginIfNeeded(true, settings, item, shell);
  auto messages = logs.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("launch at login: could not register: ", 0), 0u) << messages[0];
}

TEST(LaunchAtLogin, ApprovalPromptShowsOnceUnlessForced) {
  testing::MemorySettingsStore settings;
  testing::RecordingShell shell;
  shell.answer = 1;  // "Later"
  promptForLoginItemApproval(false, settings, shell);
  promptForLoginItemApproval(false, settings, shell);
  promptForLoginItemApproval(true, settings, shell);
  ASSERT_EQ(shell.alerts.size(), 2u);
  EXPECT_EQ(shell.alerts[0],
            (Alert{"Allow vanto.zarn to start at login",
                   "Your desktop needs your approval. Open vanto.zarn's Settings and turn on "
                   "Launch at login.",
                   {"Open Settings\u2026", "Later"}}));
  EXPECT_TRUE(shell.windows.empty());
}

}  // namespace
}  // namespace app
