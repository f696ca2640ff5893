#pragma once
// The dashboard's views rendered as HTML with SVG charts drawn here on the
// server: no script runs in the browser. Texts stay HTML so that they keep
// their size on a phone; only the bars are drawn, stretched to the width.

#include <string>
#include <vector>

#include "server/Report.hpp"

namespace server {

enum class View { today, week, range };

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

// The page body for `report` over the view's days, in zone `zone`; `range`
// fills the range form (and, with an error, replaces the report).
std::string dashboardBody(const Report& report, View view, const std::string& zone,
                          const RangeChoice& range = {});

// Horizontal bars, one per share (the first `limit`), labelled with name and time.
std::string barChart(const std::vector<Share>& shares, size_t limit = 10);
// One column per day, labelled with the day and, while there is room, the work time.
std::string dayChart(const std::vector<DayTotal>& days);

}  // namespace server
