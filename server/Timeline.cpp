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

// The day's work as text, for a phone (no tooltips there) and a screen
// reader: each stretch on one project, breaks of a few minutes included.
std::string stretches(const Report& r, const std::vector<std::string>& clocks, size_t first,
                      const ProjectLink& link) {
  constexpr double kBreak = 300;
  constexpr size_t kListed = 100;
  struct Stretch {
    size_t from, to;  // indexes of the clock times
    const std::string* project;
    double seconds;
  };
  std::vector<Stretch> list;
  double lastEnd = 0;
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const counting::Block& b = r.blocks[i];
    const std::string& project = r.labels[b.label].project;
    if (!b.work || project.empty()) continue;
    size_t from = first + 2 * i, to = from + 1;
    if (!list.empty() && *list.back().project == project && b.start - lastEnd <= kBreak) {
      list.back().to = to;
    } else {
      list.push_back({from, to, &project, 0});
    }
    list.back().seconds += b.end - b.start;
    lastEnd = b.end;
  }
  if (list.empty()) return "";
  std::string out = "<details><summary>" + std::to_string(list.size()) +
                    (list.size() == 1 ? " stretch" : " stretches") +
                    " of work</summary><ol class=\"stretches\">";
  for (size_t i = 0; i < std::min(list.size(), kListed); ++i)
    out += "<li>" + clocks[list[i].from] + "–" + clocks[list[i].to] + " " +
           named(*list[i].project, link) + " <span class=\"note\">" +
           durationText(static_cast<int64_t>(list[i].seconds)) + "</span></li>";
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
  std::map<std::string, size_t> rank;
  for (const Share& p : r.projects) rank.emplace(p.name, rank.size());
  auto colour = [&](const std::string& project) {
    if (project.empty()) return kNoProject;
    auto it = rank.find(project);
    return it == rank.end() ? kOthers : projectColour(it->second);
  };

  // Clock times for the hour marks and for every block's tooltip, in one go.
  std::vector<int64_t> times;
  const int hours = static_cast<int>((day.end - day.start) / 3600);
  for (int h = 0; h < hours; ++h) times.push_back(day.start + 3600LL * h);
  for (const counting::Block& b : r.blocks) {
    times.push_back(static_cast<int64_t>(b.start));
    times.push_back(static_cast<int64_t>(b.end));
  }
  const std::vector<std::string> clocks = localClocks(zone, times);

  auto x = [&](double t) { return num(t - static_cast<double>(day.start)); };
  auto width = [&](double a, double b) { return num(std::max(b - a, 1.0)); };
  std::string svg = "<svg viewBox=\"0 0 " + num(length) +
                    " 60\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"When the "
                    "counted time of the day was\">";
  for (int h = 1; h < hours; ++h)
    svg += "<line x1=\"" + num(3600.0 * h) + "\" x2=\"" + num(3600.0 * h) +
           "\" y1=\"0\" y2=\"60\" class=\"hour\" vector-effect=\"non-scaling-stroke\"/>";
  size_t clock = static_cast<size_t>(hours);
  for (const counting::Block& b : r.blocks) {
    const counting::Label& l = r.labels[b.label];
    const std::string& from = clocks[clock++];
    const std::string& to = clocks[clock++];
    std::string tip =
        from + "–" + to + " · " + (l.project.empty() ? std::string("no project") : l.project) +
        (l.branch.empty() ? "" : " (" + l.branch + ")") + (l.app.empty() ? "" : " · " + l.app) +
        " · " + durationText(static_cast<int64_t>(b.end - b.start));
    bool work = b.work && !l.project.empty();
    svg += "<rect x=\"" + x(b.start) + "\" width=\"" + width(b.start, b.end) + "\" y=\"" +
           (work ? "2\" height=\"34" : "12\" height=\"14") + "\" fill=\"" + colour(l.project) +
           "\"><title>" + html::escape(tip) + "</title></rect>";
    if (!l.agent.empty())
      svg += "<rect x=\"" + x(b.start) + "\" width=\"" + width(b.start, b.end) +
             "\" y=\"40\" height=\"7\" fill=\"" + kAgent + "\"><title>" +
             html::escape(l.agent + " at work, " + from + "–" + to) + "</title></rect>";
  }
  for (double t : r.agentEvents)
    svg += "<line x1=\"" + x(t) + "\" x2=\"" + x(t) +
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
    legend += "<li><i style=\"background:" + std::string(colour(r.projects[i].name)) + "\"></i>" +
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
         stretches(r, clocks, static_cast<size_t>(hours), link);
}

}  // namespace server
