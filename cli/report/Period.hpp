#pragma once
// Which local days `vanto-cli report` covers: today, this week (Monday to
// Sunday) or the days from one date to another, in the local time zone.

#include <cstdint>
#include <string>
#include <vector>

#include "common/Calendar.hpp"

namespace cli::report {

struct PeriodChoice {
  bool today = false, week = false;
  std::string from, to;  // YYYY-MM-DD, both or neither
};

// The longest range asked for in one report: ten years.
inline constexpr int64_t kMaxDays = 3660;

// The days `choice` names around `now`; false with `err` when its dates are
// not dates, the range ends before it begins, or two periods were asked for.
bool choosePeriod(const PeriodChoice& choice, int64_t now, std::vector<common::LocalDay>* days,
                  std::string* err);

}  // namespace cli::report
