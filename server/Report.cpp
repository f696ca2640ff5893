#include "server/Report.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "app/core/Today.hpp"

namespace server {
namespace {

constexpr const char* kNoProject = "(no project)";

struct Tally {
  double seconds = 0;
  std::map<std::string, double> parts;
};

std::vector<Share> ranked(const std::map<std::string, Tally>& tallies) {
  std::vector<Share> out;
  for (const auto& [name, t] : tallies) {
    Share s{name, std::llround(t.seconds), {}};
    if (s.seconds <= 0) continue;
    for (const auto& [part, secs] : t.parts)
      if (std::llround(secs) > 0) s.parts.push_back({part, std::llround(secs), {}});
    std::stable_sort(s.parts.begin(), s.parts.end(),
                     [](const Share& a, const Share& b) { return a.seconds > b.seconds; });
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Share& a, const Share& b) { return a.seconds > b.seconds; });
  return out;
}

// The shell hook's rows carry the agent flag too, but a shell is no agent.
constexpr const char* kShell = "shell";

// An event the CLI wrote for an agent: no window (no application id), no
// duration, and the title naming the edited file or, empty, a prompt.
struct AgentEvent {
  bool ok = false;
  std::string file;  // "" for a prompt
};

AgentEvent agentEvent(const StoredRow& row) {
  if (row.body.empty() || !row.agentActive || row.durationMs != 0 || row.tool.empty() ||
      row.tool == kShell)
    return {};
  nlohmann::json j = nlohmann::json::parse(row.body, nullptr, false);
  if (!j.is_object()) return {};
  auto text = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* appId = text("app_id");
  const std::string* title = text("title");
  if (!appId || !appId->empty() || !title) return {};
  // Inside the project's root the path reads shorter from there.
  const std::string* repo = text("repo");
  std::string file = *title;
  if (repo && !repo->empty()) {
    std::string root = repo->back() == '/' ? *repo : *repo + "/";
    if (file.size() > root.size() && file.compare(0, root.size(), root) == 0)
      file.erase(0, root.size());
  }
  return {true, file};
}

struct Activity {
  int64_t prompts = 0, edits = 0;
  std::map<std::string, int64_t> files;
};

std::vector<AgentWork> agentWork(
    const std::vector<Share>& agents,
    const std::map<std::pair<std::string, std::string>, Activity>& events) {
  std::map<std::pair<std::string, std::string>, AgentWork> all;
  for (const Share& a : agents)
    for (const Share& p : a.parts) {
      std::string project = p.name == kNoProject ? "" : p.name;
      all[{a.name, project}] = {a.name, project, p.seconds, 0, 0, {}};
    }
  for (const auto& [key, act] : events) {
    AgentWork& w = all[key];
    w.agent = key.first;
    w.project = key.second;
    w.prompts = act.prompts;
    w.edits = act.edits;
    w.files.assign(act.files.begin(), act.files.end());
    std::stable_sort(w.files.begin(), w.files.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  std::vector<AgentWork> out;
  for (auto& [key, w] : all) out.push_back(std::move(w));
  std::stable_sort(out.begin(), out.end(), [](const AgentWork& a, const AgentWork& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    return a.prompts + a.edits > b.prompts + b.edits;
  });
  return out;
}

}  // namespace

Report buildReport(const std::vector<StoredRow>& rows, const std::vector<Day>& days) {
  Report r;
  if (days.empty()) return r;
  for (const Day& d : days) {
    Totals t = countDay(rows, d);
    r.days.push_back({d, t.projectSeconds, t.allSeconds});
    r.workSeconds += t.projectSeconds;
    r.allSeconds += t.allSeconds;
  }
  const double from = static_cast<double>(days.front().start);
  const double to = static_cast<double>(days.back().end);

  std::vector<const StoredRow*> counted;
  for (const StoredRow& row : rows)
    if (row.counted) counted.push_back(&row);
  std::stable_sort(counted.begin(), counted.end(),
                   [](const StoredRow* a, const StoredRow* b) { return a->time < b->time; });
  std::map<std::string, Tally> projects, apps, tools, agents;
  double coveredTo = -1e18, workEnd = -1e18;
  std::string lastProject, lastBranch;
  for (size_t i = 0; i < counted.size(); ++i) {
    const StoredRow& row = *counted[i];
    double start = std::floor(row.time), length = 0;
    if (row.durationMs > 0) {
      length = static_cast<double>(row.durationMs) / 1000.0;
    } else if (i + 1 < counted.size()) {
      double gap = std::floor(counted[i + 1]->time) - start;
      if (gap > 0 && gap < (row.tool.empty() ? app::kIdleTimeout : app::kToolGapCap)) length = gap;
    }
    double end = start + length;
    start = std::max(start, coveredTo);  // no second counts twice
    if (end <= start) continue;
    coveredTo = end;
    std::string project = row.project.empty() ? row.site : row.project;
    std::string branch = row.project.empty() ? "" : row.branch;
    if (project.empty() && start - workEnd <= app::kIdleTimeout) {
      project = lastProject;
      branch = lastBranch;
    }
    if (!project.empty()) {
      lastProject = project;
      lastBranch = branch;
      workEnd = end;
    }
    double secs = std::min(end, to) - std::max(start, from);
    if (secs <= 0) continue;
    if (!project.empty()) {
      projects[project].seconds += secs;
      projects[project].parts[branch.empty() ? "(no branch)" : branch] += secs;
    }
    if (!row.entity.empty()) apps[row.entity].seconds += secs;
    if (!row.tool.empty()) tools[row.tool].seconds += secs;
    if (row.agentActive && row.tool != kShell) {
      Tally& a = agents[row.tool.empty() ? row.entity : row.tool];
      a.seconds += secs;
      a.parts[project.empty() ? kNoProject : project] += secs;
    }
  }
  // Events are counted where they happened, whatever time their rows span.
  std::map<std::pair<std::string, std::string>, Activity> events;
  for (const StoredRow& row : rows) {
    if (row.time < from || row.time >= to) continue;
    AgentEvent e = agentEvent(row);
    if (!e.ok) continue;
    Activity& act = events[{row.tool, row.project}];
    if (e.file.empty()) {
      ++act.prompts;
    } else {
      ++act.edits;
      ++act.files[e.file];
    }
  }
  r.projects = ranked(projects);
  r.apps = ranked(apps);
  r.tools = ranked(tools);
  r.agents = ranked(agents);
  r.agentWork = agentWork(r.agents, events);
  return r;
}

}  // namespace server
