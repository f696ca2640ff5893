#include "app/core/catalogue/DesktopEntries.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

void write(const std::string& path, const std::string& text) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(std::filesystem::path(path).parent_path().string(), 0755, &err));
  ASSERT_TRUE(common::writeFile(path, text, 0644, &err)) << err;
}

std::string app(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=run\n" + extra;
}

// Puts every directory's time into the past, so the index's stamps are trusted.
void ageDirectories(const std::string& root) {
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, root.c_str(), old, 0);
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_directory()) utimensat(AT_FDCWD, e.path().c_str(), old, 0);
}

TEST(DesktopEntries, LocaleKeysFollowTheFallbackOrder) {
  struct Case {
    const char* locale;
    std::vector<std::string> keys;
  } cases[] = {
      {"sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
      {"de_DE.UTF-8", {"de_DE", "de"}},
      {"de@euro", {"de@euro", "de"}},
      {"fr", {"fr"}},
      {"C", {}},
      {"C.UTF-8", {}},
      {"POSIX", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(localeKeys(c.locale), c.keys) << c.locale;
}

TEST(DesktopEntries, MessagesLocaleTakesLcAllThenLcMessagesThenLang) {
  ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", "fr_FR.UTF-8"),
      lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(messagesLocale(), "fr_FR.UTF-8");
  ScopedEnv all2("LC_ALL", "sv_SE");
  EXPECT_EQ(messagesLocale(), "sv_SE");
}

TEST(DesktopEntries, ParsesTheDesktopEntryGroupWithEscapesAndLists) {
  auto e = parseDesktopEntry(
      "# comment\n"
      "[Desktop Entry]\n"
      "Type = Application\n"
      "Name=Two\\sWords\\tand\\\\more\\n\n"
      "Icon=org.example.Two\n"
      "Exec=two --flag \"%f\"\r\n"
      "TryExec=two\n"
      "NoDisplay=true\n"
      "Categories=Development;IDE;Semi\\;colon;\n"
      "OnlyShowIn=GNOME;KDE\n"
      "NotShowIn=\n"
      "StartupWMClass=Two\n"
      "Name=Ignored repeat\n"
      "[Desktop Action new]\n"
      "Name=New window\n"
      "StartupWMClass=Other\n",
      {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "Application");
  EXPECT_EQ(e->name, "Two Words\tand\\more\n");
  EXPECT_EQ(e->icon, "org.example.Two");
  EXPECT_EQ(e->exec, "two --flag \"%f\"");
  EXPECT_EQ(e->tryExec, "two");
  EXPECT_TRUE(e->noDisplay);
  EXPECT_FALSE(e->hidden);
  EXPECT_EQ(e->categories, (std::vector<std::string>{"Development", "IDE", "Semi;colon"}));
  EXPECT_EQ(e->onlyShowIn, (std::vector<std::string>{"GNOME", "KDE"}));
  EXPECT_TRUE(e->notShowIn.empty());
  EXPECT_EQ(e->startupWMClass, "Two");
}

TEST(DesktopEntries, NameIsLocalisedByTheBestMatchingKey) {
  const std::string text = app("Files",
                               "Name[de]=Dateien\n"
                               "Name[sr@latin]=Datoteke\n"
                               "Name[sr_RS]=Датотеке\n"
                               "Name[pt_BR]=\n");
  struct Case {
    const char* locale;
    const char* name;
  } cases[] = {
      {"de_AT.UTF-8", "Dateien"},
      {"sr_RS.UTF-8@latin", "Датотеке"},
      {"sr_ME@latin", "Datoteke"},
      {"sr", "Files"},
      {"C", "Files"},
      {"pt_BR.UTF-8", "Files"},  // an empty translation is none
  };
  for (const Case& c : cases) {
    auto e = parseDesktopEntry(text, localeKeys(c.locale));
    ASSERT_TRUE(e) << c.locale;
    EXPECT_EQ(e->name, c.name) << c.locale;
  }
}

TEST(DesktopEntries, MalformedTextsGiveNoEntry) {
  const char* texts[] = {
      "",
      "Type=Application\nName=No group\n",
      "[Desktop Action x]\nType=Application\nName=Wrong group\n",
      "[Desktop Entry]\nName=No type\n",
      "[Desktop Entry]\nType=Application\n",
      "[Desktop Entry]\nType=Application\nName=\n",
      "[Desktop Entry]\nType=Application\nName=Bad \xff byte\n",
      "[Desktop Entry]\nType=Application\nName=A\n[Desktop Entry]\nName=B\n",
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\0",
  };
  for (const char* t : texts) EXPECT_FALSE(parseDesktopEntry(t, {})) << t;
  // Every truncation of a good file either parses or is refused; none crashes.
  const std::string good = app("Good", "Categories=A;B;\nName[de]=Gut\\s\n");
  for (size_t n = 0; n <= good.size(); ++n) parseDesktopEntry(good.substr(0, n), {"de"});
}

TEST(DesktopEntries, IndexesDirectoriesWithEarlierOnesWinning) {
  TempDir tmp;
  const std::string user = tmp / "user/applications", sys = tmp / "sys/applications",
                    flatpak = tmp / "flatpak/exports/share/applications";
  write(user + "/code.desktop", app("Code (mine)", "StartupWMClass=Code\n"));
  write(sys + "/code.desktop", app("Code", "StartupWMClass=Code\n"));
  write(sys + "/kde/konsole.desktop", app("Konsole"));
  write(sys + "/debian-xterm.desktop", app("XTerm", "StartupWMClass=XTerm\n"));
  write(sys + "/debian-uxterm.desktop", app("UXTerm", "StartupWMClass=UXTerm\n"));
  write(flatpak + "/org.gnome.Terminal.desktop", app("Terminal"));
  // The user deleted the system's entry by hiding it.
  write(user + "/gone.desktop", app("Gone", "Hidden=true\n"));
  write(sys + "/gone.desktop", app("Gone"));
  // A broken user file does not hide the system's good one.
  write(user + "/broken.desktop", "[Desktop Entry]\nName=no type\n");
  write(sys + "/broken.desktop", app("Fine"));
  // Not applications, not entries.
  write(sys + "/site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=http://x\n");
  write(sys + "/readme.txt", app("Not an entry"));
  write(sys + "/.desktop", app("No id"));
  std::filesystem::create_directory_symlink(sys, sys + "/loop");

  DesktopEntries index({user, tmp / "absent/applications", sys, flatpak}, "C");

  std::vector<std::string> ids;
  for (const DesktopEntry& e : index.all()) ids.push_back(e.id);
  std::vector<std::string> expected{"broken",       "code",        "debian-uxterm",
                                    "debian-xterm", "kde-konsole", "org.gnome.Terminal"};
  EXPECT_EQ(ids, expected);

  ASSERT_TRUE(index.byId("code"));
  EXPECT_EQ(index.byId("code")->name, "Code (mine)");
  EXPECT_EQ(index.byId("code")->path, user + "/code.desktop");
  EXPECT_EQ(index.byStartupWMClass("Code"), index.byId("code"));
  EXPECT_EQ(index.byId("broken")->name, "Fine");
  EXPECT_EQ(index.byId("kde-konsole")->path, sys + "/kde/konsole.desktop");
  EXPECT_EQ(index.byId("org.gnome.Terminal")->path, flatpak + "/org.gnome.Terminal.desktop");
  EXPECT_FALSE(index.byId("gone"));
  EXPECT_FALSE(index.byId("site"));

  EXPECT_EQ(index.byIdIgnoringCase("XTERM"), nullptr);
  EXPECT_EQ(index.byIdIgnoringCase("ORG.GNOME.terminal"), index.byId("org.gnome.Terminal"));
  EXPECT_EQ(index.byStartupWMClass("XTerm"), index.byId("debian-xterm"));
  EXPECT_EQ(index.byStartupWMClass("xterm"), nullptr);  // StartupWMClass compares exactly
  EXPECT_EQ(index.byStartupWMClass(""), nullptr);
}

TEST(DesktopEntries, ApplicationDirectoriesFollowTheVariables) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt), dataDirs("XDG_DATA_DIRS", std::nullopt);
    EXPECT_EQ(
        applicationDirectories(),
        (std::vector<std::string>{
            "/home/u/.local/share/applications", "/usr/local/share/applications",
            "/usr/share/applications", "/home/u/.local/share/flatpak/exports/share/applications",
            "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}));
  }
  ScopedEnv dataHome("XDG_DATA_HOME", "/d/home/"),
      dataDirs("XDG_DATA_DIRS",
               "relative/share:/var/lib/flatpak/exports/share::/usr/share:/d/home");
  EXPECT_EQ(
      applicationDirectories(),
      (std::vector<std::string>{
          "/d/home/applications", "/var/lib/flatpak/exports/share/applications",
          "/usr/share/applications", "/home/u/.local/share/flatpak/exports/share/applications",
          "/var/lib/snapd/desktop/applications"}));
}

TEST(DesktopEntries, RefreshesOnlyWhenEntriesWereInstalledOrRemoved) {
  TempDir tmp;
  const std::string user = tmp / "user/applications", sys = tmp / "sys/applications";
  write(sys + "/vendor/a.desktop", app("A"));
  ageDirectories(tmp.path());
  DesktopEntries index({user, sys}, "C");
  EXPECT_FALSE(index.refreshIfChanged());

  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> ids;
  } steps[] = {
      {"install in a sub-folder",
       [&] { write(sys + "/vendor/b.desktop", app("B")); },
       {"vendor-a", "vendor-b"}},
      {"user directory appears",
       [&] { write(user + "/c.desktop", app("C")); },
       {"c", "vendor-a", "vendor-b"}},
      {"remove", [&] { std::filesystem::remove(sys + "/vendor/a.desktop"); }, {"c", "vendor-b"}},
      {"folder removed", [&] { std::filesystem::remove_all(sys + "/vendor"); }, {"c"}},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_TRUE(index.refreshIfChanged()) << s.what;
    std::vector<std::string> ids;
    for (const DesktopEntry& e : index.all()) ids.push_back(e.id);
    EXPECT_EQ(ids, s.ids) << s.what;
    ageDirectories(tmp.path());
    index.rebuild();
    EXPECT_FALSE(index.refreshIfChanged()) << s.what;
  }
}

TEST(DesktopEntries, ChangeDescriptorWakesWhenAnEntryIsInstalled) {
  TempDir tmp;
  const std::string sys = tmp / "sys/applications";
  write(sys + "/kde/a.desktop", app("A"));
  DesktopEntries index({sys}, "C");
  int fd = index.changeDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(index.takeChanges());

  write(sys + "/kde/b.desktop", app("B"));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  EXPECT_TRUE(index.takeChanges());
  EXPECT_FALSE(index.takeChanges());
  index.rebuild();
  EXPECT_TRUE(index.byId("kde-b"));

  // A folder that appeared is watched after the rebuild.
  write(sys + "/new/c.desktop", app("C"));
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  index.takeChanges();
  index.rebuild();
  write(sys + "/new/d.desktop", app("D"));
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  EXPECT_TRUE(index.takeChanges());
}

}  // namespace
}  // namespace app
