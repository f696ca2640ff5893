#include "app/core/catalogue/InstalledApps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_map>

#include "app/core/sampling/AppIDs.hpp"
#include "app/core/sampling/Characters.hpp"
#include "app/core/sampling/TrackedSites.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

constexpr std::array<std::string_view, 61> kSuggestedNames = {"terminal",
                                                              "iterm",
                                                              "iterm2",
                                                              "warp",
                                                              "ghostty",
                                                              "alacritty",
                                                              "kitty",
                                                              "wezterm",
                                                              "hyper",
                                                              "visual studio code",
                                                              "code",
                                                              "vscodium",
                                                              "cursor",
                                                              "windsurf",
                                                              "zed",
                                                              "sublime text",
                                                              "nova",
                                                              "xcode",
                                                              "android studio",
                                                              "intellij idea",
                                                              "goland",
                                                              "pycharm",
                                                              "webstorm",
                                                              "rubymine",
                                                              "phpstorm",
                                                              "clion",
                                                              "rider",
                                                              "datagrip",
                                                              "fleet",
                                                              "safari",
                                                              "google chrome",
                                                              "firefox",
                                                              "arc",
                                                              "microsoft edge",
                                                              "brave browser",
                                                              "chromium",
                                                              "orion",
                                                              "slack",
                                                              "discord",
                                                              "zoom",
                                                              "zoom.us",
                                                              "microsoft teams",
                                                              "linear",
                                                              "notion",
                                                              "figma",
                                                              "postman",
                                                              "insomnia",
                                                              "tableplus",
                                                              "docker",
                                                              "orbstack",
                                                              "obsidian",
                                                              "claude",
                                                              "chatgpt",
                                                              "antigravity",
                                                              "antigravity ide",
                                                              "canva",
                                                              "whatsapp",
                                                              "telegram",
                                                              "spark",
                                                              "mail",
                                                              "messages"};

// What the desktop shows of itself under an application's identity: login
// greeters, panels and shells, polkit agents, notification daemons, lock
// screens and on-screen keyboards. Window classes vary in case between
// toolkits, so these are compared without it.
constexpr std::array<std::string_view, 22> kSystemInterfacePrefixes = {"lightdm",
                                                                       "gdm",
                                                                       "sddm",
                                                                       "polkit-",
                                                                       "org.kde.polkit-",
                                                                       "lxpolkit",
                                                                       "gnome-shell",
                                                                       "org.gnome.shell",
                                                                       "plasmashell",
                                                                       "org.kde.plasmashell",
                                                                       "xfce4-panel",
                                                                       "xfdesktop",
                                                                       "lxpanel",
                                                                       "lxqt-panel",
                                                                       "xfce4-notifyd",
                                                                       "dunst",
                                                                       "xscreensaver",
                                                                       "light-locker",
                                                                       "org.gnome.screensaver",
                                                                       "kscreenlocker",
                                                                       "onboard",
                                                                       "webkitwebprocess"};

// What an entry says a work program is. Linux names its programs differently
// from the Mac list ("Chromium Web Browser", "XTerm", "Foot"), and their names
// are translated, so the entry's own categories are what find them.
constexpr std::array<std::string_view, 5> kWorkCategories = {"TerminalEmulator", "Development",
                                                             "IDE", "TextEditor", "WebBrowser"};

// Editors the tool detection does not name, by the ids their packagings give them.
constexpr std::array<std::string_view, 14> kEditorIDs = {"org.gnome.TextEditor",
                                                         "org.gnome.gedit",
                                                         "org.gnome.Builder",
                                                         "org.kde.kate",
                                                         "org.kde.kwrite",
                                                         "org.kde.kdevelop",
                                                         "emacs",
                                                         "vim",
                                                         "gvim",
                                                         "nvim",
                                                         "sublime_text",
                                                         "com.sublimetext.three",
                                                         "dev.zed.Zed",
                                                         "org.geany.Geany"};

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool isSuggestedName(std::string_view lowercasedName) {
  return std::find(kSuggestedNames.begin(), kSuggestedNames.end(), lowercasedName) !=
         kSuggestedNames.end();
}

bool isSuggestedEntry(std::string_view id, std::string_view name,
                      const std::vector<std::string>& categories) {
  if (isSuggestedName(lowercased(name))) return true;
  for (std::string_view category : kWorkCategories)
    if (has(categories, category)) return true;
  // Entries that leave out the categories still carry the ids the tool
  // detection knows.
  return terminalAppIDs().count(id) > 0 || editorAppIDs().count(id) > 0 ||
         std::find(kEditorIDs.begin(), kEditorIDs.end(), id) != kEditorIDs.end() ||
         isBrowserBundleID(id);
}

bool isAccessory(const std::vector<std::string>& categories) {
  if (has(categories, "TerminalEmulator")) return false;
  if (has(categories, "Game")) return true;
  if (has(categories, "Development")) return false;
  return has(categories, "Settings") || has(categories, "System");
}

bool isSystemInterface(std::string_view id) {
  std::string lower = common::asciiLower(id);
  for (std::string_view prefix : kSystemInterfacePrefixes)
    if (common::startsWith(lower, prefix)) return true;
  return false;
}

bool tryExecAvailable(std::string_view tryExec, std::string_view searchPath) {
  if (tryExec.empty()) return true;
  if (tryExec.find('/') != std::string_view::npos)
    return tryExec[0] == '/' && isExecutableFile(std::string(tryExec));
  for (const std::string& dir : common::split(searchPath, ':'))
    if (!dir.empty() && dir[0] == '/' && isExecutableFile(dir + "/" + std::string(tryExec)))
      return true;
  return false;
}

bool showsOnDesktop(const DesktopEntry& entry, std::string_view currentDesktops) {
  std::vector<std::string> current;
  for (std::string& d : common::split(currentDesktops, ':'))
    if (!d.empty()) current.push_back(std::move(d));
  if (!entry.onlyShowIn.empty()) {
    bool listed = false;
    for (const auto& d : current) listed = listed || has(entry.onlyShowIn, d);
    if (!listed) return false;
  }
  for (const auto& d : current)
    if (has(entry.notShowIn, d)) return false;
  return true;
}

std::optional<InstalledApp> installedApp(const DesktopEntry& entry,
                                         std::string_view currentDesktops,
                                         std::string_view searchPath) {
  if (entry.type != "Application" || entry.noDisplay || entry.hidden) return std::nullopt;
  // The app's own windows are neither tracked nor untracked time, so it is no choice.
  if (entry.id == kOwnAppID) return std::nullopt;
  if (!tryExecAvailable(entry.tryExec, searchPath)) return std::nullopt;
  if (!showsOnDesktop(entry, currentDesktops)) return std::nullopt;
  InstalledApp app;
  app.name = entry.name;
  app.bundleID = entry.id;
  app.path = entry.path;
  if (!entry.icon.empty()) app.icon = entry.icon;
  app.suggested = isSuggestedEntry(entry.id, entry.name, entry.categories);
  app.hidden = isAccessory(entry.categories);
  return app;
}

std::vector<InstalledApp> installedApps(const DesktopEntries& entries) {
  std::string desktops = env("XDG_CURRENT_DESKTOP"), path = env("PATH");
  std::vector<InstalledApp> apps;
  for (const DesktopEntry& entry : entries.all())
    if (auto app = installedApp(entry, desktops, path)) apps.push_back(std::move(*app));
  return apps;
}

std::map<std::string, std::string> observedApps(const Database& db) {
  std::map<std::string, std::string> apps;
  common::Stmt q(db.db(),
                 "SELECT DISTINCT app_id, app FROM heartbeat WHERE app_id IS NOT NULL AND "
                 "app_id <> '';");
  if (!q.ok()) return apps;
  while (q.step() == SQLITE_ROW) apps[q.text(0)] = q.text(1);
  return apps;
}

std::vector<InstalledApp> appChoices(const DesktopEntries& entries, const Database& db,
                                     const std::set<std::string>& trackedIDs) {
  std::vector<InstalledApp> apps = installedApps(entries);
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < apps.size(); ++i) index.emplace(apps[i].bundleID, i);

  for (const auto& [id, name] : observedApps(db)) {
    if (isSystemInterface(id) || id == kOwnAppID) continue;
    if (auto it = index.find(id); it != index.end()) {
      InstalledApp& app = apps[it->second];
      app.seen = true;
      if (!app.hidden) app.suggested = true;
      continue;
    }
    InstalledApp app;
    app.name = name.empty() ? id : name;
    app.bundleID = id;
    app.seen = true;
    index.emplace(id, apps.size());
    apps.push_back(std::move(app));
  }
  for (const std::string& id : trackedIDs) {
    if (index.count(id) || isSystemInterface(id)) continue;
    InstalledApp app;
    app.name = id;
    app.bundleID = id;
    index.emplace(id, apps.size());
    apps.push_back(std::move(app));
  }

  std::vector<std::string> keys;
  std::vector<size_t> order(apps.size());
  for (size_t i = 0; i < apps.size(); ++i) {
    order[i] = i;
    keys.push_back(lowercased(apps[i].name));
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<InstalledApp> sorted;
  sorted.reserve(apps.size());
  for (size_t i : order) sorted.push_back(std::move(apps[i]));
  return sorted;
}

std::vector<InstalledApp> listAppChoices(
    const std::function<std::vector<InstalledApp>()>& appChoices, TrackedApps& tracked,
    const std::string& trackedPath) {
  tracked.reloadTrackedIfNeeded();
  std::vector<InstalledApp> apps = appChoices ? appChoices() : std::vector<InstalledApp>{};
  if (!common::pathExists(trackedPath)) {
    std::set<std::string> ids;
    for (const auto& app : apps)
      if (app.suggested && !app.hidden) ids.insert(app.bundleID);
    tracked.setTrackedApps(ids);
  }
  return apps;
}

}  // namespace app
