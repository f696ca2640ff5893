#include "server/Views.hpp"

#include <gtest/gtest.h>

#include <map>

namespace server {
namespace {

TEST(Views, WhichDaysARequestAsksFor) {
  const Day today = localDays("Europe/Berlin", {2026, 10, 28}, {2026, 10, 28}).front();
  struct Case {
    std::map<std::string, std::string> query;
    bool project;
    View view;
    size_t days;
    const char* first;  // the first day's date
    const char* error;  // the start of the error; "" for none
  } cases[] = {
      {{}, false, View::today, 1, "2026-10-28", ""},
      {{{"view", "day"}, {"date", "2026-10-25"}}, false, View::day, 1, "2026-10-25", ""},
      {{{"view", "day"}, {"date", "2026-10-28"}}, false, View::today, 1, "2026-10-28", ""},
      {{{"view", "day"}, {"date", "2026-13-01"}}, false, View::day, 0, "", "Enter the day"},
      {{{"view", "week"}}, false, View::week, 7, "2026-10-26", ""},
      {{{"view", "range"}, {"from", "2026-10-01"}, {"to", "2026-10-31"}},
       false,
       View::range,
       31,
       "2026-10-01",
       ""},
      {{{"view", "range"}, {"format", "csv"}}, false, View::range, 30, "2026-09-29", ""},
      {{{"view", "week"}, {"format", "pdf"}}, false, View::week, 0, "", "Choose format=csv"},
      {{{"name", "vanto"}}, true, View::project, 30, "2026-09-29", ""},
      {{{"name", "vanto"}, {"from", "2026-10-25"}, {"to", "2026-10-24"}},
       true,
       View::project,
       0,
       "",
       "The range ends before it begins"},
      {{}, true, View::project, 0, "", "Name the project"},
  };
  for (const Case& c : cases) {
    ViewChoice v = chooseView(
        [&](const char* name) {
          auto it = c.query.find(name);
          return it == c.query.end() ? std::string() : it->second;
        },
        "Europe/Berlin", today, c.project);
    std::string what = c.project ? "project page" : "dashboard";
    for (const auto& [k, val] : c.query) what += " " + k + "=" + val;
    EXPECT_EQ(v.view, c.view) << what;
    EXPECT_EQ(v.days.size(), c.days) << what;
    if (c.days > 0) EXPECT_EQ(v.days.front().date, c.first) << what;
    EXPECT_EQ(v.error.rfind(c.error, 0), 0u) << what << ": " << v.error;
    EXPECT_EQ(v.error.empty(), std::string(c.error).empty()) << what;
  }
  // The 25-hour day the clocks go back, and its neighbours.
  EXPECT_EQ(dateBefore("2026-10-25"), "2026-10-24");
  EXPECT_EQ(dateAfter("2026-12-31"), "2027-01-01");
  EXPECT_EQ(dateBefore("nonsense"), "");
}

}  // namespace
}  // namespace server
