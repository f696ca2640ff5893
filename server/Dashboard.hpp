#pragma once
// The dashboard's views rendered as HTML with SVG charts drawn here on the
// server: no script runs in the browser.

#include <string>

#include "server/Report.hpp"

namespace server {

enum class View { today, week };

// The page body for `report` over the view's days, in zone `zone`.
std::string dashboardBody(const Report& report, View view, const std::string& zone);

// Horizontal bars, one per share (the first `limit`), labelled with name and time.
std::string barChart(const std::vector<Share>& shares, size_t limit = 10);
// One column per day, labelled with the weekday and the work time.
std::string dayChart(const std::vector<DayTotal>& days, const std::string& zone);

}  // namespace server
