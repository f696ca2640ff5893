#include "cli/agent/HooksFile.hpp"

#include <filesystem>

#include "common/Files.hpp"

namespace cli::agent {
namespace {

bool readText(const std::string& path, std::string* text, std::string* err) {
  text->clear();
  if (!common::pathExists(path)) return true;
  return common::readFile(path, text, err);
}

bool anyCommand(const nlohmann::json& group, const std::function<bool(const std::string&)>& test) {
  if (!group.is_object()) return false;
  auto hooks = group.find("hooks");
  if (hooks == group.end() || !hooks->is_array()) return false;
  for (const auto& h : *hooks) {
    if (!h.is_object()) continue;
    auto c = h.find("command");
    if (c != h.end() && c->is_string() && test(c->get<std::string>())) return true;
  }
  return false;
}

}  // namespace

HookEdit commandHookEdit(const std::string& agent, const std::string& command,
                         const std::vector<std::string>& events,
                         std::function<nlohmann::json(const std::string& event)> group) {
  HookEdit edit;
  edit.events = events;
  edit.group = std::move(group);
  const std::string sync = "sync-" + agent;
  edit.isOurs = [sync, command](const nlohmann::json& g) {
    return anyCommand(g, [&](const std::string& c) {
      return c == command ||
             (c.find("vanto") != std::string::npos && c.find(sync) != std::string::npos);
    });
  };
  edit.isCurrent = [command](const nlohmann::json& g) {
    return anyCommand(g, [&](const std::string& c) { return c == command; });
  };
  return edit;
}

bool InstallHooksFile(const HooksFile& file, int* changed, std::string* err) {
  *changed = 0;
  std::string text, out, why;
  if (!readText(file.path, &text, err)) return false;
  if (!installHookGroups(text, file.edit, &out, changed, &why)) {
    if (err) *err = file.path + " is " + why + "; it was left as it is";
    return false;
  }
  if (*changed == 0) return true;
  std::string dir = std::filesystem::path(file.path).parent_path().string();
  if (!common::makeDirs(dir, 0755, err)) return false;
  // A file that is a link into the user's dotfiles stays a link, and an
  // existing file keeps its permissions.
  return common::replaceFile(file.path, out, 0644, err);
}

bool UninstallHooksFile(const HooksFile& file, int* removed, std::string* err) {
  *removed = 0;
  if (!common::pathExists(file.path)) return true;
  std::string text, out, why;
  if (!readText(file.path, &text, err)) return false;
  if (!uninstallHookGroups(text, file.edit, &out, removed, &why)) {
    if (err) *err = file.path + " is " + why + "; it was left as it is";
    return false;
  }
  if (*removed == 0) return true;
  return common::replaceFile(file.path, out, 0644, err);
}

std::vector<OurGroup> HooksFileGroups(const HooksFile& file) {
  std::string text;
  if (!readText(file.path, &text, nullptr)) return {};
  return findHookGroups(text, file.edit);
}

}  // namespace cli::agent
