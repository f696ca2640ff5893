#include "app/core/sampling/AppIDs.hpp"

#include <initializer_list>

namespace app {
namespace {

// One program and the ids its packagings give it: the Debian package or the
// vendor's .deb, JetBrains Toolbox (jetbrains-*), flatpak (reverse domain
// names) and snap (<snap>_<app>).
struct Family {
  const char* tool;
  std::initializer_list<const char*> ids;
};

const Family kEditors[] = {
    {"vscode",
     {"code", "code-oss", "codium", "code_code", "codium_codium", "com.visualstudio.code",
      "com.visualstudio.code-oss", "com.vscodium.codium"}},
    {"cursor", {"cursor", "cursor_cursor"}},
    {"windsurf", {"windsurf"}},
};

const Family kJetBrains[] = {
    {"pycharm",
     {"jetbrains-pycharm", "jetbrains-pycharm-ce", "com.jetbrains.PyCharm-Community",
      "com.jetbrains.PyCharm-Professional", "pycharm-community_pycharm-community",
      "pycharm-professional_pycharm-professional"}},
    {"intellij",
     {"jetbrains-idea", "jetbrains-idea-ce", "com.jetbrains.IntelliJ-IDEA-Community",
      "com.jetbrains.IntelliJ-IDEA-Ultimate", "intellij-idea-community_intellij-idea-community",
      "intellij-idea-ultimate_intellij-idea-ultimate"}},
    {"goland", {"jetbrains-goland", "com.jetbrains.GoLand", "goland_goland"}},
    {"webstorm", {"jetbrains-webstorm", "com.jetbrains.WebStorm", "webstorm_webstorm"}},
    {"rubymine", {"jetbrains-rubymine", "com.jetbrains.RubyMine", "rubymine_rubymine"}},
    {"clion", {"jetbrains-clion", "com.jetbrains.CLion", "clion_clion"}},
    {"phpstorm", {"jetbrains-phpstorm", "com.jetbrains.PhpStorm", "phpstorm_phpstorm"}},
    {"datagrip", {"jetbrains-datagrip", "com.jetbrains.DataGrip", "datagrip_datagrip"}},
    {"rider", {"jetbrains-rider", "com.jetbrains.Rider", "rider_rider"}},
    {"fleet", {"jetbrains-fleet"}},
};

}  // namespace

const NameSet& terminalAppIDs() {
  static const NameSet ids = {
      // GNOME, KDE, Xfce, MATE, LXDE, elementary
      "org.gnome.Terminal", "org.gnome.Console", "org.gnome.Ptyxis", "app.devsuite.Ptyxis",
      "org.kde.konsole", "org.kde.yakuake", "xfce4-terminal", "mate-terminal", "lxterminal",
      "io.elementary.terminal",
      // the terminals the Mac list names, as Linux installs them
      "kitty", "Alacritty", "org.wezfurlong.wezterm", "com.mitchellh.ghostty", "dev.warp.Warp",
      "hyper", "tabby",
      // xterm (Debian names its entries debian-*), Tilix, Terminator, foot
      "debian-xterm", "debian-uxterm", "xterm", "uxterm", "com.gexperts.Tilix", "terminator",
      "foot", "footclient"};
  return ids;
}

const NameTable& editorAppIDs() {
  static const NameTable table = [] {
    NameTable t;
    for (const Family& f : kEditors)
      for (const char* id : f.ids) t.emplace(id, f.tool);
    for (const Family& f : kJetBrains)
      for (const char* id : f.ids) t.emplace(id, f.tool);
    return t;
  }();
  return table;
}

const NameSet& jetBrainsAppIDs() {
  static const NameSet ids = [] {
    NameSet s;
    for (const Family& f : kJetBrains) s.insert(f.ids.begin(), f.ids.end());
    return s;
  }();
  return ids;
}

bool isTerminalApp(std::string_view appName, std::string_view appID) {
  return isTerminalApp(appName) || terminalAppIDs().count(appID) > 0;
}

bool isJetBrainsApp(std::string_view appName, std::string_view appID) {
  return isJetBrainsApp(appName) || jetBrainsAppIDs().count(appID) > 0;
}

std::optional<std::string> appTool(std::string_view appName, std::string_view appID) {
  if (auto it = appToolFallback().find(appName); it != appToolFallback().end()) return it->second;
  if (auto it = editorAppIDs().find(appID); it != editorAppIDs().end()) return it->second;
  return std::nullopt;
}

}  // namespace app
