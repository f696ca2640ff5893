#include "app/core/sampling/Sensing.hpp"

#include <cmath>
#include <limits>

#include "app/core/sampling/AppIDs.hpp"
#include "app/core/sampling/PathNames.hpp"

namespace app {
namespace {

constexpr double kTitleRecallSeconds = 60.0;
// Idle time up to 15 minutes still counts as being at work.
constexpr int32_t kIdleAllowance = 900;
// One last window after activity stops, so a single idle sample does not cut a row.
constexpr double kGraceSeconds = 5.0;

}  // namespace

std::optional<FrontApp> Sensing::frontmostApp() {
  std::optional<FrontApplication> front = platform_.frontApplication();
  if (!front) return std::nullopt;
  std::string name;
  if (front->localizedName)
    name = *front->localizedName;
  else if (front->bundlePath)
    name = std::string(lastPathComponent(*front->bundlePath));
  FrontApp app;
  if (!name.empty()) app.name = std::move(name);
  app.id = front->bundleID;
  app.pid = front->pid;
  return app;
}

std::optional<std::string> Sensing::windowTitle(int32_t pid) {
  std::optional<std::string> title = platform_.focusedWindowTitle(pid);
  if (!title || title->empty()) return std::nullopt;
  return title;
}

int32_t Sensing::idleSeconds() {
  double seconds = platform_.secondsSinceLastInput();
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  // The 32-bit field holds 68 years; a larger reading is clamped, not wrapped.
  if (seconds >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(seconds);
}

FrontState Sensing::readFrontState(const FrontApp& front,
                                   const std::vector<ToolCandidate>& candidates) {
  FrontState state;
  state.appName = front.name.value_or("unknown");
  state.appID = front.id.value_or("");

  // Title, recalled for a minute after the last successful read.
  if (std::optional<std::string> title = windowTitle(front.pid)) {
    state.rawTitle = *title;
    lastGoodTitle_[state.appName] = {std::move(*title), clock_.monotonic()};
  } else if (auto it = lastGoodTitle_.find(state.appName);
             it != lastGoodTitle_.end() &&
             clock_.monotonic() - it->second.at <= kTitleRecallSeconds) {
    state.rawTitle = it->second.text;
  }

  state.idle = idleSeconds();

  AgentState agent = agentState(state.rawTitle);
  state.title = agent.normalized;

  // A glyph that changed since the previous sample is a turning spinner.
  state.agentActive = agent.running;
  if (agent.glyph) {
    auto it = lastGlyph_.find(state.appName);
    if (it != lastGlyph_.end() && it->second != *agent.glyph) state.agentActive = true;
    lastGlyph_[state.appName] = *agent.glyph;
  } else {
    lastGlyph_.erase(state.appName);
  }

  double now = clock_.monotonic();
  if (state.idle <= kIdleAllowance || state.agentActive) lastActivityMono_ = now;
  state.counted = now - lastActivityMono_ <= kGraceSeconds;

  // Tool and project, first success wins.
  bool toolFound = false;
  if (ToolMatch m = detectTool(candidates, state.rawTitle, paths_); m.tool) {
    state.tool = m.tool;
    state.project = m.project;
    toolFound = true;
  } else if (ToolMatch t = toolFromTitle(state.rawTitle, paths_); t.tool) {
    state.tool = t.tool;
    state.project = t.project;
    toolFound = true;
  } else if (auto tool = appTool(state.appName, state.appID)) {
    state.tool = tool;
    state.project = toolProjectFromApp(state.rawTitle, paths_);
    toolFound = true;
  } else if (isTerminalApp(state.appName, state.appID)) {
    state.project = terminalProjectFromTitle(state.rawTitle, paths_, home_);
  }

  if (toolFound && !agent.glyph && agentNames().count(*state.tool) > 0)
    warnUnknownGlyph(warned_, state.rawTitle, *state.tool);

  state.ident = projects_.projectIdentity(state.project.value_or(""));
  if (state.ident.name.empty()) {
    if (auto name = projectNameFromApp(state.appName, state.rawTitle, state.tool, state.project,
                                       state.appID)) {
      state.ident.name = *name;
      state.ident.root = state.project.value_or("");
    }
  }
  return state;
}

}  // namespace app
