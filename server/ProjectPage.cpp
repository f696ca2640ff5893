#include "server/ProjectPage.hpp"

#include "server/Html.hpp"

namespace server {
namespace {

std::string section(const std::string& title, const std::string& content) {
  return "<section><h2>" + html::escape(title) + "</h2>" + content + "</section>";
}

std::string bars(const std::vector<Share>& shares, const char* empty) {
  if (shares.empty()) return "<p class=\"note\">" + std::string(empty) + "</p>";
  return barChart(shares, 20);
}

}  // namespace

std::string projectBody(const Report& all, const PageContext& page) {
  std::string body = viewHeading(page);
  if (!page.error.empty()) return body;
  const Report r = onlyProject(all, page.project);
  std::string query = "name=" + html::queryValue(page.project);
  if (!r.days.empty())
    query += "&from=" + r.days.front().day.date + "&to=" + r.days.back().day.date;
  body += "<section class=\"totals\"><p><span class=\"big\" id=\"work\">" +
          durationText(r.workSeconds) + "</span> on " + html::escape(page.project) +
          "</p><p class=\"note\">" + durationText(all.workSeconds) +
          " of work on every project · " + html::escape(page.zone) + "</p>" +
          downloadLinks("/dashboard/project", query) + "</section>";
  if (r.workSeconds == 0 && r.agentWork.empty())
    return body + section("Nothing recorded",
                          "<p class=\"note\">No time on this project in these days. Choose "
                          "other days above, or a project from <a href=\"/dashboard\">the "
                          "dashboard</a>.</p>");
  body += section("Per day", dayChart(r.days));
  std::vector<Share> branches = r.projects.empty() ? std::vector<Share>{} : r.projects[0].parts;
  body += section("Branches", bars(branches, "No branch named in these days."));
  body += section("Applications", bars(r.apps, "No application named in these days."));
  body += section("Tools", bars(r.tools, "No tool named in these days."));
  body += agentsSection(r, nullptr);
  return body;
}

}  // namespace server
