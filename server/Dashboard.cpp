#include "server/Dashboard.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "server/Html.hpp"
#include "server/Views.hpp"

namespace server {
namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// How many files of one agent and project are listed by name.
constexpr size_t kFilesListed = 50;

std::string section(const std::string& title, const std::string& content) {
  return "<section><h2>" + html::escape(title) + "</h2>" + content + "</section>";
}

std::string note(const std::string& text) {
  return "<p class=\"note\">" + text + "</p>";
}

std::string shareList(const std::vector<Share>& shares, const char* empty,
                      const ProjectLink& link = nullptr) {
  if (shares.empty()) return note(empty);
  return barChart(shares, 10, link);
}

// A path that a narrow screen may wrap after any of its slashes.
std::string pathText(const std::string& path) {
  std::string out;
  for (char c : html::escape(path)) {
    out += c;
    if (c == '/') out += "<wbr>";
  }
  return out;
}

std::string count(int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The label under a day's column: weekdays for a week, then Mondays, then
// the first of each month as the range grows. `alt` marks the labels a
// phone leaves out to keep the rest apart.
std::string dayLabel(const Day& d, size_t total, bool* alt) {
  *alt = false;
  if (d.date.size() != 10) return "";
  int month = std::atoi(d.date.substr(5, 2).c_str());
  int day = std::atoi(d.date.substr(8, 2).c_str());
  if (month < 1 || month > 12) return "";
  if (total <= 7) return kWeekdays[d.weekday % 7];
  if (total <= 92) {
    if (d.weekday != 0) return "";
    *alt = total > 31 && (day / 7) % 2 == 1;
    return std::string(kMonths[month - 1]) + " " + std::to_string(day);
  }
  if (day != 1) return "";
  *alt = month % 2 == 0;
  return kMonths[month - 1];
}

// Which days the totals cover, as dates that stay whole on a narrow screen.
std::string span(const std::vector<DayTotal>& days) {
  if (days.empty() || days.front().day.date.empty()) return "days";
  auto date = [](const Day& d) {
    return "<span class=\"date\">" + std::string(kWeekdays[d.weekday % 7]) + " " +
           html::escape(d.date) + "</span>";
  };
  std::string text = date(days.front().day);
  if (days.size() > 1) text += " to " + date(days.back().day);
  return text;
}

// The form that asks for other days: the range view's, or a project's page's.
std::string rangeForm(const RangeChoice& range, const std::string& project) {
  std::string hidden = project.empty() ? "<input type=\"hidden\" name=\"view\" value=\"range\">"
                                       : "<input type=\"hidden\" name=\"name\" value=\"" +
                                             html::escape(project) + "\">";
  return "<form class=\"range\" method=\"get\" action=\"/dashboard" +
         std::string(project.empty() ? "" : "/project") + "\">" + hidden +
         "<label>From <input type=\"date\" name=\"from\" required value=\"" +
         html::escape(range.from) +
         "\"></label><label>To <input type=\"date\" name=\"to\" required value=\"" +
         html::escape(range.to) + "\"></label><button type=\"submit\">Show</button></form>";
}

}  // namespace

std::string agentsSection(const Report& r, const ProjectLink& link) {
  if (r.agents.empty() && r.agentWork.empty()) {
    return section("AI agents at work",
                   note("No AI-agent activity in these days. Agents show up here once "
                        "<code>vanto-cli hooks install</code> has wired them and their events "
                        "are uploaded."));
  }
  std::string body = shareList(r.agents, "No time with an agent at work.");
  for (size_t i = 0; i < r.agentWork.size();) {
    const std::string& agent = r.agentWork[i].agent;
    body += "<h3>" + html::escape(agent) +
            "</h3><div class=\"scroll\"><table class=\"agent\"><tr><th>Project</th><th>Time</th>"
            "<th>Prompts</th><th>Files edited</th></tr>";
    std::string files;
    for (; i < r.agentWork.size() && r.agentWork[i].agent == agent; ++i) {
      const AgentWork& w = r.agentWork[i];
      std::string project = w.project.empty() ? "(no project)" : w.project;
      std::string href = w.project.empty() || !link ? "" : link(w.project);
      body += "<tr><td>" +
              (href.empty()
                   ? html::escape(project)
                   : "<a href=\"" + html::escape(href) + "\">" + html::escape(project) + "</a>") +
              "</td><td>" + durationText(w.seconds) + "</td><td>" + std::to_string(w.prompts) +
              "</td><td>" + std::to_string(w.files.size()) + "</td></tr>";
      if (w.files.empty()) continue;
      files += "<details><summary>" + count(static_cast<int64_t>(w.files.size()), "file") +
               " edited in " + html::escape(project) + " (" + count(w.edits, "edit") +
               ")</summary><ul class=\"files\">";
      for (size_t f = 0; f < std::min(w.files.size(), kFilesListed); ++f)
        files += "<li><code>" + pathText(w.files[f].first) + "</code> · " +
                 count(w.files[f].second, "edit") + "</li>";
      if (w.files.size() > kFilesListed)
        files += "<li>and " + std::to_string(w.files.size() - kFilesListed) + " more</li>";
      files += "</ul></details>";
    }
    body += "</table></div>" + files;
  }
  body += note(
      "Prompts and edited files are counted from the agents' own events, which "
      "<code>vanto-cli</code> uploads from Claude Code's transcripts, the opencode plugin and "
      "<code>vanto-cli beat</code>. The opencode plugin sends at most one event a minute, so some "
      "of its prompts may be missing. The words of a prompt, what changed in a file, sessions, "
      "tokens and costs are never uploaded. Time an agent worked in a window the app watched is "
      "counted, but such rows do not tell what it did.");
  return section("AI agents at work", body);
}

RangeChoice chooseRange(const std::string& zone, const std::string& fromText,
                        const std::string& toText, const Day& today) {
  RangeChoice c{fromText, toText, {}, ""};
  if (fromText.empty() && toText.empty()) {
    auto last = parseDate(today.date);
    if (!last) last = Date{1970, 1, 1};
    c.from = dateText(dateOfNumber(dayNumber(*last) - 29));
    c.to = dateText(*last);
  }
  auto from = parseDate(c.from), to = parseDate(c.to);
  if (!from || !to) {
    c.error = "Enter both dates as YYYY-MM-DD, for example 2026-03-01.";
    return c;
  }
  int64_t days = dayNumber(*to) - dayNumber(*from) + 1;
  if (days < 1) {
    c.error = "The range ends before it begins: choose a “To” date on or after the “From” date.";
  } else if (days > kMaxRangeDays) {
    c.error = "A range covers at most " + std::to_string(kMaxRangeDays) +
              " days; this one covers " + std::to_string(days) + ".";
  } else {
    c.days = localDays(zone, *from, *to);
  }
  return c;
}

std::string barChart(const std::vector<Share>& shares, size_t limit, const ProjectLink& link) {
  size_t n = std::min(limit, shares.size());
  if (n == 0) return "";
  int64_t most = 1;
  for (size_t i = 0; i < n; ++i) most = std::max(most, shares[i].seconds);
  std::string out = "<ul class=\"bars\">";
  for (size_t i = 0; i < n; ++i) {
    const Share& s = shares[i];
    double width =
        std::max(0.5, 100.0 * static_cast<double>(s.seconds) / static_cast<double>(most));
    std::string href = link ? link(s.name) : "";
    std::string name =
        href.empty() ? html::escape(s.name)
                     : "<a href=\"" + html::escape(href) + "\">" + html::escape(s.name) + "</a>";
    out += "<li><span class=\"name\" title=\"" + html::escape(s.name) + "\">" + name +
           "</span><svg viewBox=\"0 0 100 10\" preserveAspectRatio=\"none\" "
           "aria-hidden=\"true\"><rect width=\"" +
           num(width) + "\" height=\"10\"/></svg><span class=\"time\">" + durationText(s.seconds) +
           "</span></li>";
  }
  if (shares.size() > n)
    out += "<li class=\"more\">and " + std::to_string(shares.size() - n) + " more</li>";
  return out + "</ul>";
}

std::string dayChart(const std::vector<DayTotal>& days) {
  if (days.empty()) return "";
  const size_t n = days.size();
  int64_t most = 3600;
  for (const DayTotal& d : days) most = std::max(most, d.workSeconds);
  const double column = 10;
  std::string svg = "<svg viewBox=\"0 0 " + num(column * static_cast<double>(n)) +
                    " 100\" preserveAspectRatio=\"none\" role=\"img\" "
                    "aria-label=\"Work time per day\">";
  std::string labels = "<ol class=\"daylabels\" style=\"grid-template-columns:repeat(" +
                       std::to_string(n) + ",minmax(0,1fr))\">";
  for (size_t i = 0; i < n; ++i) {
    const DayTotal& d = days[i];
    double h = 100.0 * static_cast<double>(d.workSeconds) / static_cast<double>(most);
    double x = column * static_cast<double>(i);
    // A gap between columns only while they are wide enough to show one.
    double gap = n <= 31 ? column * 0.2 : 0.5;
    svg += "<rect x=\"" + num(x + gap) + "\" y=\"" + num(100 - h) + "\" width=\"" +
           num(column - 2 * gap) + "\" height=\"" + num(h) + "\"><title>" +
           html::escape(d.day.date) + ": " + durationText(d.workSeconds) + "</title></rect>";
    bool alt = false;
    std::string label = dayLabel(d.day, n, &alt);
    labels += std::string("<li") + (alt ? " class=\"alt\"" : "") + ">";
    if (!label.empty()) labels += "<b>" + label + "</b>";
    if (n <= 7) labels += "<span>" + num(static_cast<double>(d.workSeconds) / 3600.0) + " h</span>";
    labels += "</li>";
  }
  return "<figure class=\"days\">" + svg + "</svg>" + labels + "</ol></figure>";
}

std::string projectHref(const std::string& project, const Report& r) {
  std::string href = "/dashboard/project?name=" + html::queryValue(project);
  if (!r.days.empty() && !r.days.front().day.date.empty())
    href += "&from=" + r.days.front().day.date + "&to=" + r.days.back().day.date;
  return href;
}

std::string downloadLinks(const std::string& path, const std::string& query) {
  std::string base = html::escape(path + "?" + (query.empty() ? "" : query + "&")) + "format=";
  return "<p class=\"downloads\">Download these days: <a href=\"" + base +
         "csv\" download>CSV</a> · <a href=\"" + base +
         "json\" download>JSON</a> <span class=\"note\">(seconds per day, project, branch, "
         "application and tool)</span></p>";
}

namespace {

std::string headingOf(const PageContext& page) {
  auto tab = [&](bool current, const char* href, const char* name) {
    return std::string("<a href=\"") + href + "\"" + (current ? " aria-current=\"page\"" : "") +
           ">" + name + "</a>";
  };
  std::string body = "<nav class=\"views\">" +
                     tab(page.view == View::today, "/dashboard?view=today", "Today") +
                     tab(page.view == View::week, "/dashboard?view=week", "This week") +
                     tab(page.view == View::range, "/dashboard?view=range", "Range") + "</nav>";
  switch (page.view) {
    case View::today:
    case View::day: {
      const Day& d = page.day;
      if (d.date.empty()) return body + "<h1>A day</h1>";
      body += "<h1>" +
              (page.view == View::today
                   ? std::string("Today")
                   : std::string(kWeekdays[d.weekday % 7]) + " " + html::escape(d.date)) +
              "</h1><nav class=\"days\"><a rel=\"prev\" href=\"/dashboard?view=day&amp;date=" +
              dateBefore(d.date) + "\">← " + dateBefore(d.date) + "</a>";
      if (d.date < page.today)
        body += "<a rel=\"next\" href=\"/dashboard?view=day&amp;date=" + dateAfter(d.date) + "\">" +
                dateAfter(d.date) + " →</a>";
      return body + "</nav>";
    }
    case View::week:
      return body + "<h1>This week</h1>";
    case View::range:
    case View::project: {
      const RangeChoice& range = page.range;
      std::string days = range.days.empty()       ? std::string()
                         : range.days.size() == 1 ? html::escape(range.days.front().date)
                                                  : html::escape(range.days.front().date) + " to " +
                                                        html::escape(range.days.back().date);
      if (page.view == View::project)
        body += "<h1 class=\"project\">" + html::escape(page.project) + "</h1>" +
                (days.empty() ? "" : "<p class=\"note\">" + days + "</p>");
      else
        body += "<h1>" + (days.empty() ? std::string("A range of days") : days) + "</h1>";
      return body + rangeForm(range, page.view == View::project ? page.project : "");
    }
  }
  return body;
}

}  // namespace

std::string viewHeading(const PageContext& page) {
  std::string body = headingOf(page);
  if (!page.error.empty())
    body += "<p class=\"error\" role=\"alert\">" + html::escape(page.error) + "</p>";
  return body;
}

std::string dashboardBody(const Report& r, const PageContext& page) {
  const View view = page.view;
  const bool oneDay = view == View::today || view == View::day;
  std::string body = viewHeading(page);
  if (!page.error.empty()) return body;
  ProjectLink link = [&](const std::string& name) { return projectHref(name, r); };
  body += "<section class=\"totals\"><p><span class=\"big\" id=\"work\">" +
          durationText(r.workSeconds) + "</span> of work</p><p class=\"note\">" +
          durationText(r.allSeconds) + " tracked in all · " + span(r.days) + " in " +
          html::escape(page.zone) + "</p>" + downloadLinks("/dashboard", page.query) + "</section>";
  const std::string untracked = section(
      "Apps you don't track",
      note("Time in apps you don't track is counted only on your computer; nothing about it is "
           "uploaded, so it cannot show here. The app's Monitored Apps window shows today's."));
  if (r.allSeconds == 0 && r.agentWork.empty() && view == View::day && page.day.date < page.today)
    return body + section("Nothing recorded", note("Nothing was recorded on this day."));
  if (r.allSeconds == 0 && r.agentWork.empty()) {
    body += section("Nothing recorded yet",
                    note(std::string("No rows have arrived for ") +
                         (view == View::today ? "today"
                          : oneDay            ? "this day"
                                              : "these days") +
                         " yet. The app and "
                         "<code>vanto-cli upload</code> send them once they have a key from "
                         "<a href=\"/settings\">Settings</a>; uploads go out every minute."));
    return view == View::today ? body + untracked : body;
  }
  if (oneDay)
    body += section("When", timeline(r, page.day, page.zone, link));
  else
    body += section("Per day", dayChart(r.days));
  std::string projects = shareList(r.projects, "No project time in these days.", link);
  for (const Share& p : r.projects) {
    if (p.parts.size() < 2 && (p.parts.empty() || p.parts[0].name == "(no branch)")) continue;
    projects += "<details><summary>" + html::escape(p.name) + " by branch</summary>" +
                barChart(p.parts) + "</details>";
  }
  body += section("Projects", projects);
  body += section("Applications", shareList(r.apps, "No application time in these days."));
  body += section("Tools", shareList(r.tools, "No tool time in these days."));
  body += agentsSection(r, link);
  if (view == View::today) body += untracked;
  return body;
}

}  // namespace server
