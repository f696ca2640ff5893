// The app choices from real desktop-entry trees in temporary XDG directories,
// plus what the database and the tracked set add.

#include "app/core/catalogue/InstalledApps.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", tmp / "home");
    env.set("XDG_DATA_HOME", tmp / "home/.local/share");
    env.set("XDG_DATA_DIRS", (tmp / "usr/share") + ":" + (tmp / "opt/share"));
    env.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    env.set("LC_ALL", "de_DE.UTF-8");
    env.set("PATH", "/usr/bin:/bin");
  }
  void entry(const std::string& dir, const std::string& file, const std::string& body) {
    std::string path = tmp / (dir + "/applications/" + file);
    ASSERT_TRUE(common::makeDirs(path.substr(0, path.rfind('/')), 0755, nullptr));
    ASSERT_TRUE(common::writeFile(
        path,
        "[Desktop Entry]\n" + (body.find("Type=") == 0 ? "" : std::string("Type=Application\n")) +
            body,
        0644, nullptr));
  }
  static std::string row(const InstalledApp& a) {
    return a.bundleID + "|" + a.name + (a.suggested ? "|suggested" : "") +
           (a.hidden ? "|hidden" : "") + (a.seen ? "|seen" : "") + (a.path ? "" : "|no path");
  }
  std::vector<std::string> rows(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(row(a));
    return out;
  }

  TempDir tmp;
  ScopedEnv env;
};

TEST_F(Catalogue, DesktopEntriesBecomeChoices) {
  const std::string sys = "usr/share", user = "home/.local/share";
  entry(sys, "code.desktop", "Name=Code\nCategories=Utility;\nIcon=vscode\n");
  entry(user, "code.desktop", "Name=My Code\n");  // shadows the system's entry
  entry(sys, "nodisplay.desktop", "Name=Helper\nNoDisplay=true\n");
  entry(sys, "gone.desktop", "Name=Gone\n");
  entry(user, "gone.desktop", "Name=Gone\nHidden=true\n");
  entry(sys, "tryexec-ok.desktop", "Name=Shell\nTryExec=sh\n");
  entry(sys, "tryexec-abs.desktop", "Name=Abs\nTryExec=/bin/sh\n");
  entry(sys, "tryexec-missing.desktop", "Name=Missing\nTryExec=no-such-program-vanto\n");
  entry(sys, "tryexec-relative.desktop", "Name=Rel\nTryExec=bin/sh\n");
  entry(sys, "files.desktop", "Name=Files\nName[de]=Dateien\n");
  entry(sys, "kde/konsole.desktop", "Name=Konsole\nCategories=Qt;System;TerminalEmulator;\n");
  entry(sys, "kde-only.desktop", "Name=KOnly\nOnlyShowIn=KDE;\n");
  entry(sys, "gnome-only.desktop", "Name=GOnly\nOnlyShowIn=GNOME;\n");
  entry(sys, "not-gnome.desktop", "Name=NotG\nNotShowIn=GNOME;\n");
  entry(sys, "link.desktop", "Type=Link\nName=Link\nURL=https://example.com\n");
  entry(sys, "tetris.desktop", "Name=Tetris\nCategories=Game;Development;\n");
  entry(sys, "control.desktop", "Name=Control\nCategories=GTK;Settings;\n");
  entry(sys, "monitor.desktop", "Name=Monitor\nCategories=System;Monitor;\n");
  entry(sys, "profiler.desktop", "Name=Profiler\nCategories=System;Development;\n");
  entry(sys, "firefox.desktop", "Name=Firefox\nCategories=Network;WebBrowser;\n");
  entry("opt/share", "opt.desktop", "Name=Opt\n");
  entry("home/.local/share/flatpak/exports/share", "org.gimp.GIMP.desktop", "Name=GNU Image\n");

  DesktopEntries index;
  EXPECT_EQ(rows(installedApps(index)), (std::vector<std::string>{
                                            "code|My Code|suggested",  // by its id
                                            "control|Control|hidden",
                                            "files|Dateien",
                                            "firefox|Firefox|suggested",
                                            "gnome-only|GOnly",
                                            "kde-konsole|Konsole|suggested",
                                            "monitor|Monitor|hidden",
                                            "opt|Opt",
                                            "org.gimp.GIMP|GNU Image",
                                            "profiler|Profiler|suggested",
                                            "tetris|Tetris|suggested|hidden",
                                            "tryexec-abs|Abs",
                                            "tryexec-ok|Shell",
                                        }));
  auto apps = installedApps(index);
  EXPECT_EQ(apps[0].path, tmp / (user + "/applications/code.desktop"));
  EXPECT_EQ(apps[0].icon, std::nullopt);
}

TEST_F(Catalogue, ChoicesAddSeenAndTrackedAppsSorted) {
  entry("usr/share", "alpha.desktop", "Name=alpha\n");
  entry("usr/share", "settings.desktop", "Name=Beta\nCategories=Settings;\n");
  entry("usr/share", "gamma.desktop", "Name=gamma\n");
  TempDir data;
  Database db;
  ASSERT_TRUE(db.dbOpen(data.path(), data / "db.sqlite"));
  ASSERT_TRUE(db.db().exec(
      "INSERT INTO heartbeat(ts, active, app_id, app) VALUES"
      " (1, 1, 'alpha', 'Alpha'), (2, 1, 'settings', 'Beta'),"
      " (3, 1, 'Gnome-shell', 'gnome-shell'), (4, 1, 'WebKitWebProcess', 'x'),"
      " (5, 1, 'Zzzunknown', 'Old Name'), (6, 1, 'Zzzunknown', 'Delta'), (7, 1, 'noname', NULL),"
      " (8, 1, '', 'empty'), (9, 1, NULL, 'null');"));
  DesktopEntries index;
  EXPECT_EQ(rows(appChoices(index, db, {"alpha", "org.example.Removed", "xfce4-panel"})),
            (std::vector<std::string>{
                "alpha|alpha|suggested|seen",
                "settings|Beta|hidden|seen",
                "Zzzunknown|Delta|seen|no path",
                "gamma|gamma",
                "noname|noname|seen|no path",
                "org.example.Removed|org.example.Removed|no path",
            }));
}

// Debian's own entries, as they ship: none of these names is on the Mac list,
// so what pre-ticks them is what the entry says the program is.
TEST_F(Catalogue, WorkAppsArePreTickedByWhatTheirEntrySays) {
  const std::string sys = "usr/share";
  entry(sys, "debian-xterm.desktop", "Name=XTerm\nCategories=System;TerminalEmulator;\n");
  entry(sys, "debian-uxterm.desktop", "Name=UXTerm\nCategories=System;TerminalEmulator;\n");
  entry(sys, "foot.desktop", "Name=Foot\nCategories=System;TerminalEmulator;\n");
  entry(sys, "vim.desktop", "Name=Vim\nCategories=Utility;TextEditor;\n");
  entry(sys, "chromium.desktop", "Name=Chromium Web Browser\nCategories=Network;WebBrowser;\n");
  entry(sys, "ide.desktop", "Name=Some IDE\nCategories=Qt;IDE;\n");
  // Known by their ids alone: entries without categories.
  entry(sys, "org.gnome.Terminal.desktop", "Name=Terminal (de)\n");
  entry(sys, "org.kde.kate.desktop", "Name=Kate\n");
  entry(sys, "firefox-esr.desktop", "Name=Firefox ESR\n");
  // Not work programs.
  entry(sys, "libreoffice-writer.desktop", "Name=LibreOffice Writer\nCategories=Office;\n");
  entry(sys, "display-im6.q16.desktop", "Name=ImageMagick\nCategories=Graphics;\n");
  // The app itself: its windows are no one's time.
  entry(sys, "vanto.zarn.desktop", "Name=vanto.zarn\nCategories=Development;Utility;\n");

  DesktopEntries index;
  EXPECT_EQ(rows(installedApps(index)), (std::vector<std::string>{
                                            "chromium|Chromium Web Browser|suggested",
                                            "debian-uxterm|UXTerm|suggested",
                                            "debian-xterm|XTerm|suggested",
                                            "display-im6.q16|ImageMagick",
                                            "firefox-esr|Firefox ESR|suggested",
                                            "foot|Foot|suggested",
                                            "ide|Some IDE|suggested",
                                            "libreoffice-writer|LibreOffice Writer",
                                            "org.gnome.Terminal|Terminal (de)|suggested",
                                            "org.kde.kate|Kate|suggested",
                                            "vim|Vim|suggested",
                                        }));

  TempDir data;
  Database db;
  ASSERT_TRUE(db.dbOpen(data.path(), data / "db.sqlite"));
  ASSERT_TRUE(
      db.db().exec("INSERT INTO heartbeat(ts, active, app_id, app) VALUES"
                   " (1, 1, 'vanto.zarn', 'vanto.zarn');"));
  for (const auto& app : appChoices(index, db, {})) EXPECT_NE(app.bundleID, "vanto.zarn");
}

TEST(CatalogueRules, SuggestedNamesAreCompared) {
  EXPECT_TRUE(isSuggestedName("visual studio code"));
  EXPECT_FALSE(isSuggestedName("Visual Studio Code"));
  EXPECT_FALSE(isSuggestedName("gedit"));
}

}  // namespace
}  // namespace app
