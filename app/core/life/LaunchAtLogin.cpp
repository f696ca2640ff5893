#include "app/core/life/LaunchAtLogin.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/core/Log.hpp"
#include "app/core/Settings.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

// A path as one argument of Exec: quoted when it holds anything the desktop
// would split or expand, with the characters that stay special inside quotes
// escaped; a percent sign is doubled so it is not read as a field code.
std::string execArgument(const std::string& path) {
  std::string escaped;
  bool quote = false;
  for (char c : path) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      escaped += '\\';
      quote = true;
    } else if (std::string_view(" \t\n'><~|&;*?#()").find(c) != std::string_view::npos) {
      quote = true;
    }
    escaped += c;
  }
  if (!quote) return escaped;
  // Inside the entry's value a backslash is itself escaped.
  std::string value;
  for (char c : escaped) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "\"" + value + "\"";
}

// The value of `key` in the entry's [Desktop Entry] group, trimmed; empty
// when the group has no such key.
std::string entryValue(const std::string& text, std::string_view key) {
  bool inEntry = false;
  for (const std::string& raw : common::split(text, '\n')) {
    std::string_view line = common::trimSpace(raw);
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
    } else if (inEntry && line.substr(0, key.size()) == key) {
      std::string_view rest = common::trimSpace(line.substr(key.size()));
      if (!rest.empty() && rest.front() == '=')
        return std::string(common::trimSpace(rest.substr(1)));
    }
  }
  return "";
}

}  // namespace

std::string autostartEntryPath(const char* xdgConfigHome, const std::string& home) {
  std::string base = xdgConfigHome && xdgConfigHome[0] == '/' ? std::string(xdgConfigHome)
                                                              : common::joinPath(home, ".config");
  return common::joinPath(base, "autostart/vanto.zarn.desktop");
}

std::string autostartEntry(const std::string& exePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=vanto.zarn\n"
         "Comment=Counts the minutes you work and turns them into projects\n"
         "Exec=" +
         execArgument(exePath) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus XdgAutostart::status() const {
  std::string text, err;
  if (!common::readFile(entryPath_, &text, &err)) return LoginItemStatus::notRegistered;
  return entryValue(text, "Hidden") == "true" ? LoginItemStatus::notRegistered
                                              : LoginItemStatus::enabled;
}

bool XdgAutostart::namesOtherProgram() const {
  std::string text, err;
  if (!common::readFile(entryPath_, &text, &err)) return false;
  return entryValue(text, "Exec") != execArgument(exePath_);
}

bool XdgAutostart::registerItem(std::string* err) {
  auto slash = entryPath_.rfind('/');
  if (slash != std::string::npos && !common::makeDirs(entryPath_.substr(0, slash), 0755, err))
    return false;
  return common::writeFileAtomic(entryPath_, autostartEntry(exePath_), 0644, err);
}

bool XdgAutostart::unregisterItem(std::string* err) {
  if (::unlink(entryPath_.c_str()) == 0 || errno == ENOENT) return true;
  *err = common::errnoText(errno);
  return false;
}

namespace {

void registerAndLog(LoginItem& item) {
  std::string err;
  if (item.registerItem(&err))
    log("launch at login: registered (" + std::to_string(static_cast<int>(item.status())) + ")");
  else
    log("launch at login: could not register: " + err);
}

}  // namespace

void enableLaunchAtLoginIfNeeded(bool prompt, SettingsStore& settings, LoginItem& item,
                                 Shell& shell) {
  // Until the setup wizard has asked, the choice is the user's to make.
  if (!settings::onboarded(settings)) return;
  if (!settings::launchAtLoginAutoApplied(settings)) {
    // Set before trying, so that the attempt is made once per user.
    settings.setValue(settings::kLaunchAtLoginAutoApplied, true);
    if (item.status() != LoginItemStatus::enabled) registerAndLog(item);
  }
  // The program moves (a build tree first, an installed copy later); an entry
  // of ours must start the copy the user runs now, not the one that wrote it.
  if (item.status() == LoginItemStatus::enabled && item.namesOtherProgram()) registerAndLog(item);
  if (prompt && item.status() == LoginItemStatus::requiresApproval)
    promptForLoginItemApproval(false, settings, shell);
}

void applyLaunchAtLoginChoice(bool on, SettingsStore& settings, LoginItem& item, Shell& shell) {
  settings.setValue(settings::kLaunchAtLoginAutoApplied, true);
  if (on) {
    if (item.status() != LoginItemStatus::enabled || item.namesOtherProgram()) registerAndLog(item);
    if (item.status() == LoginItemStatus::requiresApproval)
      promptForLoginItemApproval(false, settings, shell);
    return;
  }
  std::string err;
  if (item.status() == LoginItemStatus::notRegistered) return;
  if (item.unregisterItem(&err))
    log("launch at login: off");
  else
    log("launch at login: could not switch off: " + err);
}

bool switchLaunchAtLogin(bool on, SettingsStore& settings, LoginItem& item, std::string* err) {
  if (!(on ? item.registerItem(err) : item.unregisterItem(err))) return false;
  settings.setValue(settings::kLaunchAtLoginAutoApplied, true);
  settings.setValue(settings::kLaunchAtLoginPrompted, false);
  return true;
}

void promptForLoginItemApproval(bool force, SettingsStore& settings, Shell& shell) {
  if (!force && settings::launchAtLoginPrompted(settings)) return;
  settings.setValue(settings::kLaunchAtLoginPrompted, true);
  // The desktop has no page of login items; the app's own switch is in Settings.
  shell.showAlert({"Allow vanto.zarn to start at login",
                   "Your desktop needs your approval. Open vanto.zarn's Settings and turn on "
                   "Launch at login.",
                   {"Open Settings\u2026", "Later"}},
                  [&shell](int chosen) {
                    if (chosen == 0) shell.showWindow(Window::settings);
                  });
}

}  // namespace app
