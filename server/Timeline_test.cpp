#include "server/Timeline.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace server {
namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

StoredRow row(double time, int64_t secs, const char* project, const char* tool = "",
              bool agent = false) {
  StoredRow r;
  r.time = time;
  r.durationMs = secs * 1000;
  r.counted = true;
  r.project = project;
  r.entity = "Code";
  r.tool = tool;
  r.agentActive = agent;
  return r;
}

// The day the clocks go back in Berlin has 25 hours: the picture is as
// long, and the hour lived twice is marked once.
TEST(Timeline, TheDayAsItsClockReadsIt) {
  const Day day = localDays("Europe/Berlin", {2026, 10, 25}, {2026, 10, 25}).front();
  const double t = static_cast<double>(day.start);
  std::vector<StoredRow> rows = {
      row(t + 3600, 3 * 3600, "vanto"),  // 01:00 to 03:00 the second time
      // Short rows of two projects: each minute shows what filled most of it.
      row(t + 5 * 3600, 40, "zarn"),
      row(t + 5 * 3600 + 40, 20, "vanto"),
      row(t + 5 * 3600 + 60, 50, "vanto", "claude", true),
  };
  ReportOptions withTimeline;
  withTimeline.timeline = true;
  Report r = buildReport(rows, {day}, withTimeline);
  std::string html = timeline(r, day, "Europe/Berlin",
                              [](const std::string& p) { return "/dashboard/project?name=" + p; });
  EXPECT_NE(html.find("viewBox=\"0 0 1500 60\""), std::string::npos);
  EXPECT_EQ(count(html, "class=\"hour\""), 24);
  // 00, 03 (the one after the hour lived twice), 06 ... 21.
  static const std::regex mark(">(\\d\\d)<");
  std::string marks = html.substr(html.find("<ol class=\"hours\""));
  marks = marks.substr(0, marks.find("</ol>"));
  std::vector<std::string> hours;
  for (std::sregex_iterator it(marks.begin(), marks.end(), mark), end; it != end; ++it)
    hours.push_back((*it)[1]);
  EXPECT_EQ(hours, (std::vector<std::string>{"00", "03", "06", "09", "12", "15", "18", "21"}));
  // vanto's three hours as one block that says when, in local time; then
  // zarn's minute and vanto's with an agent at work.
  EXPECT_NE(html.find("<rect x=\"60\" width=\"180\""), std::string::npos) << html;
  EXPECT_NE(html.find("<title>01:00–03:00 vanto</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<rect x=\"300\" width=\"1\" y=\"2\" height=\"34\" fill=\"" +
                      std::string(projectColour(1)) + "\"/>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<rect x=\"301\" width=\"1\" y=\"40\""), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"/dashboard/project?name=zarn\">zarn</a>"), std::string::npos);
}

}  // namespace
}  // namespace server
