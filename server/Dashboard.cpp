#include "server/Dashboard.hpp"

#include <algorithm>
#include <cstdio>

#include "server/Html.hpp"

namespace server {
namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::string section(const std::string& title, const std::string& content) {
  return "<section><h2>" + html::escape(title) + "</h2>" + content + "</section>";
}

std::string shareList(const std::vector<Share>& shares, const char* empty) {
  if (shares.empty()) return std::string("<p class=\"note\">") + empty + "</p>";
  return barChart(shares);
}

}  // namespace

std::string barChart(const std::vector<Share>& shares, size_t limit) {
  size_t n = std::min(limit, shares.size());
  if (n == 0) return "";
  const double width = 600, row = 30, labelWidth = 200, timeWidth = 110;
  int64_t most = 1;
  for (size_t i = 0; i < n; ++i) most = std::max(most, shares[i].seconds);
  std::string svg = "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + num(width) + " " +
                    num(row * static_cast<double>(n)) + "\" width=\"100%\">";
  for (size_t i = 0; i < n; ++i) {
    const Share& s = shares[i];
    double y = row * static_cast<double>(i);
    double bar = (width - labelWidth - timeWidth) * static_cast<double>(s.seconds) /
                 static_cast<double>(most);
    std::string name = s.name.size() > 28 ? s.name.substr(0, 27) + "…" : s.name;
    svg += "<g><title>" + html::escape(s.name) + ": " + durationText(s.seconds) + "</title>";
    svg += "<text x=\"0\" y=\"" + num(y + 20) + "\">" + html::escape(name) + "</text>";
    svg += "<rect x=\"" + num(labelWidth) + "\" y=\"" + num(y + 6) + "\" width=\"" +
           num(std::max(bar, 2.0)) + "\" height=\"18\" rx=\"3\" fill=\"#3d63dd\"/>";
    svg += "<text x=\"" + num(labelWidth + bar + 8) + "\" y=\"" + num(y + 20) + "\">" +
           durationText(s.seconds) + "</text></g>";
  }
  return svg + "</svg>";
}

std::string dayChart(const std::vector<DayTotal>& days, const std::string&) {
  const double width = 600, height = 200, top = 24, bottom = 28;
  int64_t most = 3600;
  for (const DayTotal& d : days) most = std::max(most, d.workSeconds);
  double column = width / static_cast<double>(std::max<size_t>(days.size(), 1));
  std::string svg = "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + num(width) + " " +
                    num(height) + "\" width=\"100%\">";
  for (size_t i = 0; i < days.size(); ++i) {
    double h = (height - top - bottom) * static_cast<double>(days[i].workSeconds) /
               static_cast<double>(most);
    double x = column * static_cast<double>(i);
    std::string label = i < 7 ? kWeekdays[i] : "";
    svg += "<g><title>" + label + ": " + durationText(days[i].workSeconds) + "</title>";
    svg += "<rect x=\"" + num(x + column * 0.2) + "\" y=\"" + num(height - bottom - h) +
           "\" width=\"" + num(column * 0.6) + "\" height=\"" + num(h) +
           "\" rx=\"3\" fill=\"#3d63dd\"/>";
    double hours = static_cast<double>(days[i].workSeconds) / 3600.0;
    svg += "<text text-anchor=\"middle\" x=\"" + num(x + column / 2) + "\" y=\"" +
           num(height - bottom - h - 6) + "\">" + num(hours) + " h</text>";
    svg += "<text text-anchor=\"middle\" x=\"" + num(x + column / 2) + "\" y=\"" + num(height - 8) +
           "\">" + label + "</text></g>";
  }
  return svg + "</svg>";
}

std::string dashboardBody(const Report& r, View view, const std::string& zone) {
  bool today = view == View::today;
  std::string body = "<nav class=\"views\"><a href=\"/dashboard?view=today\"" +
                     std::string(today ? " aria-current=\"page\"" : "") +
                     ">Today</a><a href=\"/dashboard?view=week\"" +
                     std::string(today ? "" : " aria-current=\"page\"") + ">This week</a></nav>";
  body += "<h1>" + std::string(today ? "Today" : "This week") + "</h1>";
  body += "<section class=\"totals\"><p><span class=\"big\" id=\"work\">" +
          durationText(r.workSeconds) + "</span> of work</p><p class=\"note\">" +
          durationText(r.allSeconds) + " tracked in all · days in " + html::escape(zone) +
          "</p></section>";
  if (!today) body += section("Per day", dayChart(r.days, zone));
  std::string projects = shareList(r.projects, "No project time yet.");
  for (const Share& p : r.projects) {
    if (p.parts.size() < 2 && (p.parts.empty() || p.parts[0].name == "(no branch)")) continue;
    projects += "<details><summary>" + html::escape(p.name) + " by branch</summary>" +
                barChart(p.parts) + "</details>";
  }
  body += section("Projects", projects);
  body += section("Applications", shareList(r.apps, "No application time yet."));
  body += section("Tools", shareList(r.tools, "No tool time yet."));
  std::string agents = shareList(r.agents, "No AI-agent activity yet.");
  for (const Share& a : r.agents)
    agents += "<details><summary>" + html::escape(a.name) + " by project</summary>" +
              barChart(a.parts) + "</details>";
  body += section("AI agents at work", agents);
  return body;
}

}  // namespace server
