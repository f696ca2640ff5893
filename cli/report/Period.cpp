#include "cli/report/Period.hpp"

namespace cli::report {

bool choosePeriod(const PeriodChoice& c, int64_t now, std::vector<common::LocalDay>* days,
                  std::string* err) {
  const bool range = !c.from.empty() || !c.to.empty();
  if (int(c.today) + int(c.week) + int(range) > 1) {
    *err = "choose one of --today, --week and --from/--to";
    return false;
  }
  if (c.week) {
    *days = common::localWeekOf(now);
    return true;
  }
  if (!range) {
    *days = {common::localDayOf(now)};
    return true;
  }
  if (c.from.empty() || c.to.empty()) {
    *err = "--from and --to go together";
    return false;
  }
  auto from = common::parseDate(c.from), to = common::parseDate(c.to);
  for (const auto& [date, text] : {std::pair{from, c.from}, std::pair{to, c.to}})
    if (!date) {
      *err = "not a date: \"" + text + "\" (use YYYY-MM-DD, for example 2026-03-01)";
      return false;
    }
  int64_t count = common::dayNumber(*to) - common::dayNumber(*from) + 1;
  if (count < 1) {
    *err = "the range ends before it begins: --to " + c.to + " is before --from " + c.from;
    return false;
  }
  if (count > kMaxDays) {
    *err = "a report covers at most " + std::to_string(kMaxDays) + " days; this one covers " +
           std::to_string(count);
    return false;
  }
  *days = common::localDaysFrom(*from, count);
  return true;
}

}  // namespace cli::report
