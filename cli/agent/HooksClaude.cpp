#include "cli/agent/HooksClaude.hpp"

#include <cerrno>

#include "cli/agent/ClaudePaths.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
using nlohmann::json;

namespace {

// Parses the settings; the exception of the JSON library stays in here.
bool parseSettings(const std::string& text, json* out, std::string* err) {
  try {
    *out = json::parse(text);
  } catch (const json::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (auto close = what.find("] ");
        what.starts_with("[json.exception.") && close != std::string::npos)
      what = what.substr(close + 2);
    if (err) *err = what;
    return false;
  }
  if (!out->is_object()) {
    if (err) *err = std::string("a JSON ") + out->type_name() + " is not a settings object";
    return false;
  }
  return true;
}

json ourGroup(const std::string& command) {
  return json{
      {"matcher", ""},
      {"hooks", json::array({json{{"type", "command"}, {"command", command}, {"async", true}}})}};
}

bool readSettings(const std::string& path, std::string* text, bool* exists, std::string* err) {
  *exists = common::pathExists(path);
  text->clear();
  if (!*exists) return true;
  return common::readFile(path, text, err);
}

bool writeSettings(const std::string& path, const std::string& text, std::string* err) {
  if (!common::makeDirs(ClaudeConfigDir(), 0755, err)) return false;
  // A settings.json that is a link into the user's dotfiles stays a link, and
  // an existing file keeps its permissions.
  return common::replaceFile(path, text, 0644, err);
}

}  // namespace

std::string claudeSettingsPath() {
  return common::joinPath(ClaudeConfigDir(), "settings.json");
}

std::string claudeHookCommand(const std::string& cli) {
  return shellWord(cli) + " sync-claude --hook";
}

bool groupHasCommand(const json& group, std::string_view text) {
  if (!group.is_object()) return false;
  auto hooks = group.find("hooks");
  if (hooks == group.end() || !hooks->is_array()) return false;
  for (const auto& h : *hooks) {
    if (!h.is_object()) continue;
    auto cmd = h.find("command");
    if (cmd != h.end() && cmd->is_string() &&
        cmd->get_ref<const std::string&>().find(text) != std::string::npos)
      return true;
  }
  return false;
}

bool isOurClaudeHook(const json& group) {
  if (!group.is_object()) return false;
  auto hooks = group.find("hooks");
  if (hooks == group.end() || !hooks->is_array()) return false;
  for (const auto& h : *hooks) {
    if (!h.is_object()) continue;
    auto cmd = h.find("command");
    if (cmd == h.end() || !cmd->is_string()) continue;
    const auto& c = cmd->get_ref<const std::string&>();
    if (c.find("vanto") != std::string::npos && c.find("sync-claude") != std::string::npos)
      return true;
  }
  return false;
}

std::string formatSettings(const json& settings) {
  std::string text = settings.dump(2, ' ', false, json::error_handler_t::replace);
  // "<", ">" and "&" only ever stand inside strings in the output.
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out + "\n";
}

bool installClaudeHooksText(const std::string& text, const std::string& cli, std::string* out,
                            int* changed, std::string* err) {
  out->clear();
  *changed = 0;
  json settings = json::object();
  if (!text.empty() && !parseSettings(text, &settings, err)) return false;
  json hooks = json::object();
  if (auto it = settings.find("hooks"); it != settings.end() && it->is_object()) hooks = *it;

  const std::string command = claudeHookCommand(cli);
  for (const char* event : kClaudeHookEvents) {
    json groups = json::array();
    if (auto it = hooks.find(event); it != hooks.end() && it->is_array()) groups = *it;
    bool current = false;
    for (const auto& g : groups)
      if (groupHasCommand(g, command)) current = true;
    if (current) continue;
    json kept = json::array();
    for (auto& g : groups)
      if (!isOurClaudeHook(g)) kept.push_back(std::move(g));
    kept.push_back(ourGroup(command));
    hooks[event] = std::move(kept);
    ++*changed;
  }
  if (*changed == 0) return true;
  settings["hooks"] = std::move(hooks);
  *out = formatSettings(settings);
  return true;
}

bool uninstallClaudeHooksText(const std::string& text, std::string* out, int* removed,
                              std::string* err) {
  out->clear();
  *removed = 0;
  json settings = json::object();
  if (!text.empty() && !parseSettings(text, &settings, err)) return false;
  if (auto it = settings.find("hooks"); it != settings.end() && it->is_object()) {
    json& hooks = *it;
    for (auto ev = hooks.begin(); ev != hooks.end();) {
      // A value we do not understand is not ours to remove.
      if (!ev->is_array()) {
        ++ev;
        continue;
      }
      json kept = json::array();
      for (auto& g : *ev) {
        if (isOurClaudeHook(g))
          ++*removed;
        else
          kept.push_back(std::move(g));
      }
      if (kept.empty()) {
        ev = hooks.erase(ev);
      } else {
        *ev = std::move(kept);
        ++ev;
      }
    }
  }
  *out = formatSettings(settings);
  return true;
}

bool InstallClaudeHooks(const std::string& cli, int* changed, std::string* err) {
  *changed = 0;
  std::string path = claudeSettingsPath(), text, out, perr;
  bool exists = false;
  if (!readSettings(path, &text, &exists, err)) return false;
  if (!installClaudeHooksText(text, cli, &out, changed, &perr)) {
    if (err) *err = path + " is not valid JSON: " + perr;
    return false;
  }
  if (out.empty()) return true;
  return writeSettings(path, out, err);
}

bool UninstallClaudeHooks(int* removed, std::string* err) {
  *removed = 0;
  std::string path = claudeSettingsPath(), text, out;
  bool exists = false;
  if (!readSettings(path, &text, &exists, err)) return false;
  if (!exists) return true;
  if (!uninstallClaudeHooksText(text, &out, removed, err)) return false;
  return writeSettings(path, out, err);
}

namespace {

// The commands of our groups in the settings file.
std::vector<std::string> ourCommands() {
  std::vector<std::string> out;
  std::string text;
  if (!common::readFile(claudeSettingsPath(), &text, nullptr)) return out;
  json settings;
  if (!parseSettings(text, &settings, nullptr)) return out;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return out;
  for (const auto& [event, groups] : hooks->items()) {
    if (!groups.is_array()) continue;
    for (const auto& g : groups) {
      if (!isOurClaudeHook(g)) continue;
      for (const auto& h : g["hooks"])
        if (h.is_object() && h.contains("command") && h["command"].is_string())
          out.push_back(h["command"].get<std::string>());
    }
  }
  return out;
}

}  // namespace

bool ClaudeHooksInstalled() {
  return !ourCommands().empty();
}

std::string ClaudeHooksOtherCLI(const std::string& cli) {
  const std::string current = claudeHookCommand(cli), suffix = " sync-claude --hook";
  for (std::string command : ourCommands()) {
    if (command == current || command.find("sync-claude") == std::string::npos) continue;
    if (common::endsWith(command, suffix)) command.resize(command.size() - suffix.size());
    return command;
  }
  return "";
}

bool ClaudeCodePresent() {
  return common::isDirectory(ClaudeConfigDir()) || common::onPath("claude");
}

}  // namespace cli::agent
