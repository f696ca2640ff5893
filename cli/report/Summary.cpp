#include "cli/report/Summary.hpp"

#include <algorithm>
#include <map>

namespace cli::report {
namespace {

struct Tally {
  int64_t seconds = 0;
  std::string project;
  std::map<std::string, int64_t> parts;
};

std::vector<Line> ranked(const std::map<std::string, Tally>& tallies) {
  std::vector<Line> out;
  for (const auto& [name, t] : tallies) {
    Line l{name, t.project, t.seconds, {}};
    for (const auto& [part, secs] : t.parts) l.parts.push_back({part, "", secs, {}});
    std::stable_sort(l.parts.begin(), l.parts.end(),
                     [](const Line& a, const Line& b) { return a.seconds > b.seconds; });
    // A project's one unnamed branch says nothing.
    if (l.parts.size() == 1 && l.parts[0].name.empty()) l.parts.clear();
    out.push_back(std::move(l));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Line& a, const Line& b) { return a.seconds > b.seconds; });
  return out;
}

}  // namespace

bool parseBy(const std::string& text, By* by) {
  for (By b : {By::project, By::branch, By::app, By::tool, By::agent, By::day})
    if (text == byName(b)) {
      *by = b;
      return true;
    }
  return false;
}

const char* byName(By by) {
  switch (by) {
    case By::project:
      return "project";
    case By::branch:
      return "branch";
    case By::app:
      return "app";
    case By::tool:
      return "tool";
    case By::agent:
      return "agent";
    case By::day:
      return "day";
  }
  return "";
}

Summary summarize(const counting::Attributed& a, const std::vector<common::LocalDay>& days, By by) {
  Summary s{by, days, {}, 0};
  if (by == By::day) {
    std::vector<int64_t> perDay(days.size());
    for (const counting::Cell& c : a.cells)
      if (!a.labels[c.label].project.empty()) perDay[c.day] += c.seconds;
    for (size_t i = 0; i < days.size(); ++i) {
      s.lines.push_back({days[i].date, "", perDay[i], {}});
      s.total += perDay[i];
    }
    return s;
  }
  std::map<std::string, Tally> tallies;
  for (const counting::Cell& c : a.cells) {
    const counting::Label& l = a.labels[c.label];
    // Work only, as the tray counts it; an agent's time is a part of it.
    if (l.project.empty() || (by == By::agent && l.agent.empty())) continue;
    std::string key;
    switch (by) {
      case By::project:
        key = l.project;
        break;
      case By::branch:
        // One line per branch of each project: the same name in two projects is two branches.
        key = l.project + '\0' + l.branch;
        break;
      case By::app:
        key = l.app;
        break;
      case By::tool:
        key = l.tool;
        break;
      case By::agent:
        key = l.agent;
        break;
      case By::day:
        break;
    }
    Tally& t = tallies[key];
    t.seconds += c.seconds;
    if (by == By::project) t.parts[l.branch] += c.seconds;
    if (by == By::branch) t.project = l.project;
    s.total += c.seconds;
  }
  s.lines = ranked(tallies);
  if (by == By::branch)
    for (Line& l : s.lines) l.name = l.name.substr(l.name.find('\0') + 1);
  return s;
}

}  // namespace cli::report
