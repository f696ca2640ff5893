#include "server/Report.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "counting/Spans.hpp"
#include "server/DayCounter.hpp"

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

// One pass over the rows, oldest first. A counted row's span is known once
// the next counted row has come (it may bridge the gap to it), so one row
// waits; everything else kept is what the page shows.
class Builder {
 public:
  explicit Builder(const std::vector<Day>& days)
      : counter_(days),
        from_(static_cast<double>(days.front().start)),
        to_(static_cast<double>(days.back().end)) {}

  void add(const StoredRow& row) {
    countEvent(row);
    if (!row.counted) return;
    if (waiting_) span(pending_, std::floor(row.time));
    pending_ = row;  // the strings keep their buffers from row to row
    waiting_ = true;
  }

  Report finish(const std::vector<Day>& days) {
    if (waiting_) span(pending_, std::nullopt);
    waiting_ = false;
    Report r;
    std::vector<Totals> totals = counter_.finish();
    for (size_t i = 0; i < days.size(); ++i) {
      r.days.push_back({days[i], totals[i].projectSeconds, totals[i].allSeconds});
      r.workSeconds += totals[i].projectSeconds;
      r.allSeconds += totals[i].allSeconds;
    }
    r.projects = ranked(projects_.all);
    r.apps = ranked(apps_.all);
    r.tools = ranked(tools_.all);
    r.agents = ranked(agents_.all);
    r.agentWork = agentWork(r.agents, events_);
    return r;
  }

 private:
  // Most rows name what the row before named: that one is looked up once.
  struct Tallies {
    std::map<std::string, Tally> all;
    const std::string* lastName = nullptr;
    Tally* last = nullptr;
    Tally& operator[](const std::string& name) {
      if (last && *lastName == name) return *last;
      auto it = all.try_emplace(name).first;
      lastName = &it->first;
      last = &it->second;
      return *last;
    }
  };

  // Events are counted where they happened, whatever time their rows span.
  void countEvent(const StoredRow& row) {
    if (row.body.empty() || row.time < from_ || row.time >= to_) return;
    AgentEvent e = agentEvent(row);
    if (!e.ok) return;
    Activity& act = events_[{row.tool, row.project}];
    if (e.file.empty()) {
      ++act.prompts;
    } else {
      ++act.edits;
      ++act.files[e.file];
    }
  }

  // The span of a counted row, `next` the start of the counted row after it.
  void span(const StoredRow& row, std::optional<double> next) {
    double start = std::floor(row.time), length = 0;
    if (row.durationMs > 0) {
      length = static_cast<double>(row.durationMs) / 1000.0;
    } else if (next) {
      counting::Seconds gap(*next - start);
      length =
          counting::bridgedLength(gap, !row.tool.empty(), counting::Seconds(counting::kIdleTimeout))
              .count();
    }
    counter_.add(start, length, !row.project.empty() || !row.site.empty());

    double end = start + length;
    start = std::max(start, coveredTo_);  // no second counts twice
    if (end <= start) return;
    coveredTo_ = end;
    static const std::string kNone;
    const std::string* project = row.project.empty() ? &row.site : &row.project;
    const std::string* branch = row.project.empty() ? &kNone : &row.branch;
    if (project->empty() && counting::Seconds(start - workEnd_) <= counting::kIdleTimeout) {
      project = &lastProject_;
      branch = &lastBranch_;
    }
    if (!project->empty()) {
      if (project != &lastProject_) {
        lastProject_ = *project;
        lastBranch_ = *branch;
        project = &lastProject_;
        branch = &lastBranch_;
      }
      workEnd_ = end;
    }
    double secs = std::min(end, to_) - std::max(start, from_);
    if (secs <= 0) return;
    static const std::string kNoBranch = "(no branch)", kNoProjectName = kNoProject;
    if (!project->empty()) {
      Tally& p = projects_[*project];
      p.seconds += secs;
      p.parts[branch->empty() ? kNoBranch : *branch] += secs;
    }
    if (!row.entity.empty()) apps_[row.entity].seconds += secs;
    if (!row.tool.empty()) tools_[row.tool].seconds += secs;
    if (row.agentActive && row.tool != kShell) {
      Tally& a = agents_[row.tool.empty() ? row.entity : row.tool];
      a.seconds += secs;
      a.parts[project->empty() ? kNoProjectName : *project] += secs;
    }
  }

  DayCounter counter_;
  const double from_, to_;
  StoredRow pending_;
  bool waiting_ = false;
  double coveredTo_ = -1e18, workEnd_ = -1e18;
  std::string lastProject_, lastBranch_;
  Tallies projects_, apps_, tools_, agents_;
  std::map<std::pair<std::string, std::string>, Activity> events_;
};

}  // namespace

std::optional<Report> buildReport(const RowScan& scan, const std::vector<Day>& days) {
  if (days.empty()) return Report{};
  Builder b(days);
  if (!scan([&](const StoredRow& row) { b.add(row); })) return std::nullopt;
  return b.finish(days);
}

Report buildReport(const std::vector<StoredRow>& rows, const std::vector<Day>& days) {
  std::vector<const StoredRow*> sorted;
  sorted.reserve(rows.size());
  for (const StoredRow& row : rows) sorted.push_back(&row);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const StoredRow* a, const StoredRow* b) { return a->time < b->time; });
  return *buildReport(
      [&](const RowVisitor& visit) {
        for (const StoredRow* row : sorted) visit(*row);
        return true;
      },
      days);
}

}  // namespace server
