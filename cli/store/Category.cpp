#include "cli/store/Category.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/Text.hpp"

namespace cli::store {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

constexpr std::array<std::string_view, 14> kTerminalApps = {
    "terminal",        "iterm",      "iterm2",  "warp",  "ghostty",
    "alacritty",       "kitty",      "wezterm", "hyper", "tabby",
    "windowsterminal", "powershell", "pwsh",    "cmd"};
constexpr std::array<std::string_view, 15> kBrowserApps = {
    "safari",        "google chrome",  "chrome", "firefox",  "arc",
    "brave browser", "microsoft edge", "opera",  "chromium", "zen browser",
    "orion",         "vivaldi",        "msedge", "brave",    "zen"};
constexpr std::array<std::string_view, 17> kCommunicationApps = {
    "slack",    "discord",         "zoom",        "zoom.us",  "mail",
    "messages", "microsoft teams", "telegram",    "whatsapp", "signal",
    "spark",    "superhuman",      "google meet", "linear",   "notion calendar",
    "teams",    "ms-teams"};
constexpr std::array<std::string_view, 9> kDesignApps = {
    "figma",          "sketch",          "affinity designer",
    "affinity photo", "adobe photoshop", "adobe illustrator",
    "pixelmator pro", "framer",          "penpot"};
constexpr std::array<std::string_view, 10> kAgentTools = {"opencode", "claude",  "aider", "codex",
                                                          "gemini",   "copilot", "qwen",  "goose",
                                                          "cody",     "continue"};
constexpr std::array<std::string_view, 19> kDeveloperTools = {
    "opencode", "claude",   "vscode",   "cursor", "windsurf", "vim",      "nvim",
    "code",     "pycharm",  "intellij", "goland", "webstorm", "rubymine", "clion",
    "phpstorm", "datagrip", "rider",    "fleet",  "shell"};

}  // namespace

std::string Category(const Span& span) {
  if (!span.Site.empty()) return "web work";
  const std::string app = common::asciiLower(span.App);
  if (contains(kBrowserApps, app)) return "browsing";
  if (span.AgentActive || contains(kAgentTools, common::asciiLower(span.Tool))) return "ai coding";
  // Tools are recorded in lower case; a differently cased tool is not one of ours.
  if (contains(kDeveloperTools, span.Tool) || contains(kTerminalApps, app)) return "coding";
  if (contains(kCommunicationApps, app)) return "communicating";
  if (contains(kDesignApps, app)) return "designing";
  return "";
}

}  // namespace cli::store
