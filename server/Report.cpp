#include "server/Report.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/core/Today.hpp"

namespace server {
namespace {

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
    if (row.agentActive) {
      Tally& a = agents[row.tool.empty() ? row.entity : row.tool];
      a.seconds += secs;
      a.parts[project.empty() ? "(no project)" : project] += secs;
    }
  }
  r.projects = ranked(projects);
  r.apps = ranked(apps);
  r.tools = ranked(tools);
  r.agents = ranked(agents);
  return r;
}

}  // namespace server
