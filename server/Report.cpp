#include "server/Report.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <simdjson.h>

#include <string_view>

namespace server {
namespace {

constexpr const char* kNoProject = "(no project)";

struct Tally {
  int64_t seconds = 0;
  std::map<std::string, int64_t> parts;
};

std::vector<Share> ranked(const std::map<std::string, Tally>& tallies) {
  std::vector<Share> out;
  for (const auto& [name, t] : tallies) {
    Share s{name, t.seconds, {}};
    if (s.seconds <= 0) continue;
    for (const auto& [part, secs] : t.parts)
      if (secs > 0) s.parts.push_back({part, secs, {}});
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

// The fields of an event that say what it did. Read with simdjson, not into
// a document of its own: a page reads every event of its days, and building
// each one a tree cost a sixth of a day's page.
struct EventFields {
  std::optional<std::string_view> appId, title, repo;
};

std::optional<EventFields> eventFields(const std::string& body) {
  thread_local simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (parser.parse(body).get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  EventFields f;
  // A key given twice counts by its last value, as a JSON document keeps it.
  for (auto [key, value] : object) {
    std::optional<std::string_view>* field = key == "app_id"  ? &f.appId
                                             : key == "title" ? &f.title
                                             : key == "repo"  ? &f.repo
                                                              : nullptr;
    if (!field) continue;
    std::string_view text;
    *field = value.get_string().get(text) == simdjson::SUCCESS
                 ? std::optional<std::string_view>(text)
                 : std::nullopt;
  }
  return f;
}

AgentEvent agentEvent(const StoredRow& row) {
  if (row.body.empty() || !row.agentActive || row.durationMs != 0 || row.tool.empty() ||
      row.tool == kShell)
    return {};
  std::optional<EventFields> f = eventFields(row.body);
  if (!f || !f->appId || !f->appId->empty() || !f->title) return {};
  // Inside the project's root the path reads shorter from there.
  std::string_view file = *f->title;
  if (f->repo && !f->repo->empty()) {
    std::string root(*f->repo);
    if (root.back() != '/') root += '/';
    if (file.size() > root.size() && file.starts_with(root)) file.remove_prefix(root.size());
  }
  return {true, std::string(file)};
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

// The shares of the whole seconds the days counted, summed by one name of
// their labels, with parts by another (none when `part` is null).
using Pick = const std::string& (*)(const counting::Label&);
const std::string& projectOf(const counting::Label& l) {
  return l.project;
}
const std::string& branchOf(const counting::Label& l) {
  return l.branch;
}
const std::string& appOf(const counting::Label& l) {
  return l.app;
}
const std::string& toolOf(const counting::Label& l) {
  return l.tool;
}
const std::string& agentOf(const counting::Label& l) {
  return l.agent;
}

std::vector<Share> sharesBy(const std::vector<counting::Label>& labels,
                            const std::vector<counting::Cell>& cells, Pick name, Pick part,
                            const char* noPart) {
  std::map<std::string, Tally> tallies;
  for (const counting::Cell& c : cells) {
    const counting::Label& l = labels[c.label];
    if (name(l).empty()) continue;
    Tally& t = tallies[name(l)];
    t.seconds += c.seconds;
    if (part) t.parts[part(l).empty() ? noPart : part(l)] += c.seconds;
  }
  return ranked(tallies);
}

void shareOut(Report& r) {
  r.projects = sharesBy(r.labels, r.cells, projectOf, branchOf, "(no branch)");
  r.apps = sharesBy(r.labels, r.cells, appOf, nullptr, "");
  r.tools = sharesBy(r.labels, r.cells, toolOf, nullptr, "");
  r.agents = sharesBy(r.labels, r.cells, agentOf, projectOf, kNoProject);
}

// One pass over the rows, oldest first: the counting itself is the
// attribution's; the agents' own events are counted on the way.
class Builder {
 public:
  Builder(const std::vector<Day>& days, const ReportOptions& options)
      : attribution_(windows(days), static_cast<double>(days.back().end), options.timeline),
        timeline_(options.timeline),
        from_(static_cast<double>(days.front().start)),
        to_(static_cast<double>(days.back().end)) {}

  void add(const StoredRow& row) {
    countEvent(row);
    counting::RowFacts f;
    f.time = row.time;
    f.durationMs = row.durationMs;
    f.counted = row.counted;
    // A site stands for the project of a row that names none.
    f.project = row.project.empty() ? row.site : row.project;
    f.branch = row.project.empty() ? std::string_view() : std::string_view(row.branch);
    f.app = row.entity;
    f.tool = row.tool;
    if (row.agentActive && row.tool != kShell)
      f.agent = row.tool.empty() ? std::string_view(row.entity) : std::string_view(row.tool);
    attribution_.add(f);
  }

  Report finish(const std::vector<Day>& days) {
    counting::Attributed a = attribution_.finish();
    Report r;
    for (size_t i = 0; i < days.size(); ++i) {
      r.days.push_back({days[i], a.days[i].work, a.days[i].all});
      r.workSeconds += a.days[i].work;
      r.allSeconds += a.days[i].all;
    }
    r.labels = std::move(a.labels);
    r.cells = std::move(a.cells);
    shareOut(r);
    r.agentWork = agentWork(r.agents, events_);
    r.blocks = std::move(a.blocks);
    r.agentEvents = std::move(eventTimes_);
    return r;
  }

 private:
  static std::vector<counting::DayWindow> windows(const std::vector<Day>& days) {
    std::vector<counting::DayWindow> out;
    for (const Day& d : days) out.push_back({d.start, d.end});
    return out;
  }

  // Events are counted where they happened, whatever time their rows span.
  void countEvent(const StoredRow& row) {
    if (row.body.empty() || row.time < from_ || row.time >= to_) return;
    AgentEvent e = agentEvent(row);
    if (!e.ok) return;
    if (timeline_) eventTimes_.push_back(row.time);
    Activity& act = events_[{row.tool, row.project}];
    if (e.file.empty()) {
      ++act.prompts;
    } else {
      ++act.edits;
      ++act.files[e.file];
    }
  }

  counting::Attribution attribution_;
  const bool timeline_;
  const double from_, to_;
  std::map<std::pair<std::string, std::string>, Activity> events_;
  std::vector<double> eventTimes_;
};

}  // namespace

std::optional<Report> buildReport(const RowScan& scan, const std::vector<Day>& days,
                                  const ReportOptions& options) {
  if (days.empty()) return Report{};
  Builder b(days, options);
  if (!scan([&](const StoredRow& row) { b.add(row); })) return std::nullopt;
  return b.finish(days);
}

Report onlyProject(const Report& report, const std::string& project) {
  Report r;
  r.labels = report.labels;
  for (const counting::Cell& c : report.cells)
    if (report.labels[c.label].project == project) r.cells.push_back(c);
  r.days = report.days;
  for (DayTotal& d : r.days) d.workSeconds = d.allSeconds = 0;
  for (const counting::Cell& c : r.cells) {
    r.days[c.day].workSeconds += c.seconds;
    r.days[c.day].allSeconds += c.seconds;
    r.workSeconds += c.seconds;
  }
  r.allSeconds = r.workSeconds;
  shareOut(r);
  for (const AgentWork& w : report.agentWork)
    if (w.project == project) r.agentWork.push_back(w);
  return r;
}

Report buildReport(const std::vector<StoredRow>& rows, const std::vector<Day>& days,
                   const ReportOptions& options) {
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
      days, options);
}

}  // namespace server
