#include "server/Timeline.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "server/Html.hpp"

namespace server {
namespace {

// Told apart by people with the common colour blindnesses (Okabe and Ito's set).
const char* const kPalette[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                "#56b4e9", "#d55e00", "#332288", "#999933"};
constexpr const char* kOthers = "#8a93a6";
constexpr const char* kNoProject = "#c9ced8";
constexpr const char* kAgent = "#6b3fa0";

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string percent(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f%%", v);
  return buf;
}

std::string named(const std::string& name, const ProjectLink& link) {
  std::string href = link ? link(name) : "";
  if (href.empty()) return html::escape(name);
  return "<a href=\"" + html::escape(href) + "\">" + html::escape(name) + "</a>";
}

// The picture's grain: a minute, finer than a screen shows a day. Each
// minute is drawn in the colour of what filled most of it.
constexpr int kEmpty = -2, kNoWork = -1;  // else the project's rank
constexpr size_t kTooltipMinutes = 10;

struct Column {
  int key = kEmpty;
  bool agent = false;  // an agent was at work in it
  bool event = false;  // an agent's prompt or edit happened in it
};

std::vector<Column> minuteColumns(const Report& r, const Day& day, const std::vector<int>& keyOf) {
  const auto start = static_cast<double>(day.start);
  std::vector<Column> columns(static_cast<size_t>((day.end - day.start + 59) / 60));
  // The seconds of each kind in the minute being filled; blocks come in time order.
  std::vector<std::pair<int, double>> filling;
  size_t current = 0;
  auto settle = [&] {
    double most = 0;
    for (const auto& [key, secs] : filling)
      if (secs > most) {
        most = secs;
        columns[current].key = key;
      }
    filling.clear();
  };
  for (const counting::Block& b : r.blocks) {
    const counting::Label& l = r.labels[b.label];
    const int key = b.work ? keyOf[b.label] : kNoWork;
    auto first = static_cast<size_t>(std::max(0.0, b.start - start) / 60);
    auto last = static_cast<size_t>(std::max(0.0, b.end - start - 1e-9) / 60);
    for (size_t m = first; m <= last && m < columns.size(); ++m) {
      if (m != current) {
        settle();
        current = m;
      }
      double overlap = std::min(b.end, start + 60.0 * static_cast<double>(m + 1)) -
                       std::max(b.start, start + 60.0 * static_cast<double>(m));
      if (overlap <= 0) continue;
      auto it = std::find_if(filling.begin(), filling.end(),
                             [&](const auto& f) { return f.first == key; });
      if (it == filling.end())
        filling.push_back({key, overlap});
      else
        it->second += overlap;
      if (!l.agent.empty()) columns[m].agent = true;
    }
  }
  settle();
  for (double t : r.agentEvents) {
    auto m = static_cast<size_t>(std::max(0.0, t - start) / 60);
    if (m < columns.size()) columns[m].event = true;
  }
  return columns;
}

// The day's work as text, for a phone (no tooltips there) and a screen
// reader: each stretch on one project, breaks of a few minutes included.
std::string stretches(const Report& r, const std::string& zone, const ProjectLink& link) {
  constexpr double kBreak = 300;
  constexpr size_t kListed = 100;
  struct Stretch {
    double from, to;
    const std::string* project;
    double seconds;
  };
  std::vector<Stretch> list;
  double lastEnd = 0;
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const counting::Block& b = r.blocks[i];
    const std::string& project = r.labels[b.label].project;
    if (!b.work || project.empty()) continue;
    if (!list.empty() && *list.back().project == project && b.start - lastEnd <= kBreak) {
      list.back().to = b.end;
    } else {
      list.push_back({b.start, b.end, &project, 0});
    }
    list.back().seconds += b.end - b.start;
    lastEnd = b.end;
  }
  if (list.empty()) return "";
  const size_t listed = std::min(list.size(), kListed);
  std::vector<int64_t> times;
  for (size_t i = 0; i < listed; ++i) {
    times.push_back(static_cast<int64_t>(list[i].from));
    times.push_back(static_cast<int64_t>(list[i].to));
  }
  const std::vector<std::string> clocks = localClocks(zone, times);
  std::string out = "<details><summary>" + std::to_string(list.size()) +
                    (list.size() == 1 ? " stretch" : " stretches") +
                    " of work</summary><ol class=\"stretches\">";
  for (size_t i = 0; i < listed; ++i)
    out += "<li>" + clocks[2 * i] + "–" + clocks[2 * i + 1] + " " + named(*list[i].project, link) +
           " <span class=\"note\">" + durationText(static_cast<int64_t>(list[i].seconds)) +
           "</span></li>";
  if (list.size() > kListed)
    out += "<li>and " + std::to_string(list.size() - kListed) + " more</li>";
  return out + "</ol></details>";
}

}  // namespace

const char* projectColour(size_t rank) {
  return rank < std::size(kPalette) ? kPalette[rank] : kOthers;
}

std::string timeline(const Report& r, const Day& day, const std::string& zone,
                     const ProjectLink& link) {
  const double length = static_cast<double>(day.end - day.start);
  if (length <= 0) return "";
  std::map<std::string, int> rank;
  for (const Share& p : r.projects) rank.emplace(p.name, static_cast<int>(rank.size()));
  auto colour = [&](int key) { return key < 0 ? kNoProject : projectColour(key); };
  std::vector<int> keyOf;  // each label's column key
  for (const counting::Label& l : r.labels) {
    auto it = rank.find(l.project);
    keyOf.push_back(l.project.empty() || it == rank.end() ? kNoWork : it->second);
  }
  const std::vector<Column> columns = minuteColumns(r, day, keyOf);
  const int hours = static_cast<int>((day.end - day.start) / 3600);

  // Runs of minutes of one kind, drawn as one block each; the long ones say
  // when and whose in a tooltip.
  struct Run {
    size_t from, to;
    int key;
  };
  std::vector<Run> runs, agents;
  for (size_t m = 0; m < columns.size(); ++m) {
    if (columns[m].key != kEmpty) {
      if (!runs.empty() && runs.back().to == m && runs.back().key == columns[m].key)
        runs.back().to = m + 1;
      else
        runs.push_back({m, m + 1, columns[m].key});
    }
    if (columns[m].agent) {
      if (!agents.empty() && agents.back().to == m)
        agents.back().to = m + 1;
      else
        agents.push_back({m, m + 1, 0});
    }
  }
  std::vector<int64_t> times;
  for (int h = 0; h < hours; ++h) times.push_back(day.start + 3600LL * h);
  for (const Run& run : runs)
    if (run.to - run.from >= kTooltipMinutes) {
      times.push_back(day.start + static_cast<int64_t>(run.from) * 60);
      times.push_back(day.start + static_cast<int64_t>(run.to) * 60);
    }
  const std::vector<std::string> clocks = localClocks(zone, times);

  std::string svg = "<svg viewBox=\"0 0 " + num(length / 60) +
                    " 60\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"When the "
                    "counted time of the day was\">";
  for (int h = 1; h < hours; ++h)
    svg += "<line x1=\"" + num(60.0 * h) + "\" x2=\"" + num(60.0 * h) +
           "\" y1=\"0\" y2=\"60\" class=\"hour\" vector-effect=\"non-scaling-stroke\"/>";
  size_t clock = static_cast<size_t>(hours);
  for (const Run& run : runs) {
    svg += "<rect x=\"" + std::to_string(run.from) + "\" width=\"" +
           std::to_string(run.to - run.from) + "\" y=\"" +
           (run.key >= 0 ? "2\" height=\"34" : "12\" height=\"14") + "\" fill=\"" +
           colour(run.key) + "\"";
    if (run.to - run.from < kTooltipMinutes) {
      svg += "/>";
      continue;
    }
    const std::string& from = clocks[clock++];
    const std::string& to = clocks[clock++];
    svg += "><title>" + from + "–" + to + " " +
           html::escape(run.key >= 0 ? r.projects[static_cast<size_t>(run.key)].name
                                     : std::string("no project")) +
           "</title></rect>";
  }
  for (const Run& run : agents)
    svg += "<rect x=\"" + std::to_string(run.from) + "\" width=\"" +
           std::to_string(run.to - run.from) + "\" y=\"40\" height=\"7\" fill=\"" + kAgent + "\"/>";
  for (size_t m = 0; m < columns.size(); ++m)
    if (columns[m].event)
      svg += "<line x1=\"" + num(static_cast<double>(m) + 0.5) + "\" x2=\"" +
             num(static_cast<double>(m) + 0.5) +
             "\" y1=\"50\" y2=\"59\" class=\"event\" vector-effect=\"non-scaling-stroke\"/>";
  svg += "</svg>";

  // Every third hour, as the clock on the wall reads it; a phone keeps every sixth.
  std::string marks = "<ol class=\"hours\" aria-hidden=\"true\">";
  for (int h = 0; h < hours; ++h) {
    const std::string& c = clocks[static_cast<size_t>(h)];
    int hour = std::atoi(c.c_str());
    if (c.compare(2, 3, ":00") != 0 || hour % 3 != 0) continue;
    if (h > 0 && clocks[static_cast<size_t>(h - 1)] == c) continue;  // an hour lived twice
    marks += std::string("<li") + (hour % 6 ? " class=\"alt\"" : "") +
             " style=\"left:" + percent(3600.0 * h * 100 / length) + "\">" + c.substr(0, 2) +
             "</li>";
  }
  marks += "</ol>";

  std::string legend = "<ul class=\"legend\">";
  for (size_t i = 0; i < r.projects.size(); ++i)
    legend += "<li><i style=\"background:" + std::string(colour(static_cast<int>(i))) + "\"></i>" +
              named(r.projects[i].name, link) + " <span class=\"time\">" +
              durationText(r.projects[i].seconds) + "</span></li>";
  if (r.allSeconds > r.workSeconds)
    legend += "<li><i style=\"background:" + std::string(kNoProject) +
              "\"></i>no project <span class=\"time\">" +
              durationText(r.allSeconds - r.workSeconds) + "</span></li>";
  if (!r.agents.empty())
    legend += "<li><i class=\"agent\" style=\"background:" + std::string(kAgent) +
              "\"></i>an agent at work</li>";
  if (!r.agentEvents.empty()) legend += "<li><i class=\"event\"></i>a prompt or an edit</li>";
  legend += "</ul>";
  return "<figure class=\"timeline\">" + svg + marks + "</figure>" + legend +
         stretches(r, zone, link);
}

}  // namespace server
