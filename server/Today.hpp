#pragma once
// Today's totals as the status bar shows them: the local day of the caller's
// time zone and the duration text ("1 hr 5 mins", "12 mins", "1 sec").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Calendar.hpp"
#include "counting/Duration.hpp"
#include "server/Storage.hpp"

namespace server {

// A local day and a calendar date, as common/Calendar names them.
using Day = common::LocalDay;
using Date = common::Date;
using common::dateOfNumber;
using common::dateText;
using common::dayNumber;
using common::parseDate;

// The local day holding `now` in the IANA zone `zone`. A name the system does
// not know, or one that could name a file outside the zone database, counts as UTC.
Day localDay(const std::string& zone, int64_t now);

// Monday to Sunday of the week holding `now` in `zone`.
std::vector<Day> localWeek(const std::string& zone, int64_t now);

// The local days of `zone` from `from` to `to`, both included; none when `to` is before `from`.
std::vector<Day> localDays(const std::string& zone, const Date& from, const Date& to);

// The local clock ("HH:MM") at each of `times` in `zone`.
std::vector<std::string> localClocks(const std::string& zone, const std::vector<int64_t>& times);

// True when `zone` is a safe name the system's zone database holds.
bool knownZone(const std::string& zone);

using counting::durationText;

struct Totals {
  int64_t projectSeconds = 0;  // work: rows with a project or a site, and what sticks to them
  int64_t allSeconds = 0;      // every counted second
};

// How far before the day rows are read, so that one begun late the evening
// before can still reach into the day.
inline constexpr double kLookBack = 900;

// The counted time of `rows` (read from day.start - kLookBack) inside `day`,
// by the app's rules: rows become spans, no second counts twice, a row
// without a recorded duration reaches to the next one within the idle
// timeout, and unattributed time right after work counts as work. Rows are
// finished intervals, so nothing is cut at the server's own clock.
Totals countDay(const std::vector<StoredRow>& rows, const Day& day);

}  // namespace server
