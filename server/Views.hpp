#pragma once
// Which days a dashboard request asks for, read from its query, in the
// account's time zone: today, one day (`date`), this week (Monday to Sunday),
// a range (`from`, `to`, both included) or one project's page over a range
// (`name`); and whether it asks for an export (`format=csv|json`) instead of
// the page. The pages and the account API read their queries alike.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/Dashboard.hpp"
#include "server/Export.hpp"

namespace server {

// A query parameter of the request; "" when absent.
using Param = std::function<std::string(const char* name)>;

struct ViewChoice {
  View view = View::today;
  std::vector<Day> days;  // empty when `error` says why
  Day day;                // today's and the day view's day
  RangeChoice range;      // the range's form: range view and project page
  std::string project;    // the project page's
  std::optional<ExportFormat> format;
  std::string title;
  std::string error;  // "" when the days can be shown
};

// `projectPage` for /dashboard/project, whose range is the last 30 days
// unless the query names one.
ViewChoice chooseView(const Param& param, const std::string& zone, const Day& today,
                      bool projectPage);

// The dates a day view links to: the day before and the day after.
std::string dateBefore(const std::string& date);
std::string dateAfter(const std::string& date);

}  // namespace server
