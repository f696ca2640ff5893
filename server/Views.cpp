#include "server/Views.hpp"

namespace server {
namespace {

std::string shifted(const std::string& date, int64_t by) {
  auto d = parseDate(date);
  if (!d) return "";
  int64_t n = dayNumber(*d) + by;
  return n < 0 ? "" : dateText(dateOfNumber(n));
}

}  // namespace

std::string dateBefore(const std::string& date) {
  return shifted(date, -1);
}

std::string dateAfter(const std::string& date) {
  return shifted(date, 1);
}

ViewChoice chooseView(const Param& param, const std::string& zone, const Day& today,
                      bool projectPage) {
  ViewChoice c;
  const std::string format = param("format");
  ExportFormat f{};
  if (parseExportFormat(format, &f))
    c.format = f;
  else if (!format.empty())
    c.error = "Choose format=csv or format=json for an export.";
  if (projectPage) {
    c.view = View::project;
    c.project = param("name");
    c.title = c.project.empty() ? "Project" : c.project;
    c.range = chooseRange(zone, param("from"), param("to"), today);
    if (c.project.empty() && c.error.empty()) c.error = "Name the project: name=…";
    if (c.error.empty()) c.error = c.range.error;
    if (c.error.empty()) c.days = c.range.days;
    return c;
  }
  const std::string which = param("view");
  if (which == "week") {
    c.view = View::week;
    c.title = "This week";
    if (c.error.empty()) c.days = localWeek(zone, today.start);
  } else if (which == "range") {
    c.view = View::range;
    c.title = "Range";
    c.range = chooseRange(zone, param("from"), param("to"), today);
    if (c.error.empty()) c.error = c.range.error;
    if (c.error.empty()) c.days = c.range.days;
  } else if (which == "day" && param("date") != today.date) {
    c.view = View::day;
    auto date = parseDate(param("date"));
    c.title = date ? dateText(*date) : "A day";
    if (!date && c.error.empty()) c.error = "Enter the day as YYYY-MM-DD, for example 2026-03-01.";
    if (c.error.empty()) {
      c.day = localDays(zone, *date, *date).front();
      c.days = {c.day};
    }
  } else {
    c.view = View::today;
    c.title = "Today";
    c.day = today;
    if (c.error.empty()) c.days = {today};
  }
  return c;
}

}  // namespace server
