#pragma once
// The dashboard's views rendered as HTML with SVG charts drawn here on the
// server: no script runs in the browser. Texts stay HTML so that they keep
// their size on a phone; only the bars are drawn, stretched to the width.

#include <string>
#include <vector>

#include "server/Report.hpp"
#include "server/Timeline.hpp"

namespace server {

enum class View { today, day, week, range, project };

// The days a range form asks for, or why they cannot be shown.
struct RangeChoice {
  std::string from, to;  // the dates to put back in the form
  std::vector<Day> days;
  std::string error;  // "" when `days` holds the range
};

// At most a year and a day: the longest range a leap year's report needs.
inline constexpr int64_t kMaxRangeDays = 366;

// Reads the form's dates (YYYY-MM-DD, both included) in `zone`. With both
// empty, the last 30 days up to `today`.
RangeChoice chooseRange(const std::string& zone, const std::string& from, const std::string& to,
                        const Day& today);

// What a page shows beside its report.
struct PageContext {
  View view = View::today;
  std::string zone;
  RangeChoice range;    // fills the range form (and, with an error, replaces the report)
  Day day;              // the day of the today and day views
  std::string today;    // today's date: a day view links no further
  std::string query;    // the page's own query, for its download links
  std::string project;  // the project page's
  std::string error;    // why the page shows no days; "" when it does
};

// The page body for `report` over the view's days.
std::string dashboardBody(const Report& report, const PageContext& page);

// The address of a project's page over the same days as `report`.
std::string projectHref(const std::string& project, const Report& report);

// Horizontal bars, one per share (the first `limit`), labelled with name and
// time; the names link where `link` says.
std::string barChart(const std::vector<Share>& shares, size_t limit = 10,
                     const ProjectLink& link = nullptr);
// One column per day, labelled with the day and, while there is room, the work time.
std::string dayChart(const std::vector<DayTotal>& days);

// What the agents did in the report's days, their projects linked where `link` says.
std::string agentsSection(const Report& report, const ProjectLink& link);
// "Download: CSV · JSON" for the page whose query is `query`.
std::string downloadLinks(const std::string& path, const std::string& query);
// The title, the form of the days and the tabs every view opens with.
std::string viewHeading(const PageContext& page);

}  // namespace server
