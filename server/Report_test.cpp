#include "server/Report.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

const int64_t t0 = 1700000000 - 1700000000 % 86400;  // a midnight, UTC

StoredRow at(double offset, int64_t secs, const char* project, const char* entity,
             const char* tool = "", const char* branch = "main", bool agent = false,
             const char* site = "") {
  return {static_cast<double>(t0) + offset,
          secs * 1000,
          true,
          project,
          site,
          tool,
          entity,
          branch,
          agent};
}

std::vector<std::pair<std::string, int64_t>> flat(const std::vector<Share>& shares) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const Share& s : shares) out.emplace_back(s.name, s.seconds);
  return out;
}

using Flat = std::vector<std::pair<std::string, int64_t>>;

TEST(Report, WhereTheDayWent) {
  const std::vector<StoredRow> rows = {
      at(100, 600, "vanto", "Code"),
      at(700, 300, "", "Terminal", "terminal"),  // right after work: it sticks to vanto
      at(5000, 120, "zarn", "Code", "claude", "dev", true),
      at(5060, 60, "zarn", "Code"),  // inside the row before: counted once
      at(20000, 60, "", "Firefox", "", "", false, "github.com"),
  };
  Report r = buildReport(rows, {{t0, t0 + 86400}});
  EXPECT_EQ(r.workSeconds, 1080);
  EXPECT_EQ(r.allSeconds, 1080);
  EXPECT_EQ(flat(r.projects), (Flat{{"vanto", 900}, {"zarn", 120}, {"github.com", 60}}));
  EXPECT_EQ(flat(r.projects[0].parts), (Flat{{"main", 900}}));
  EXPECT_EQ(flat(r.apps), (Flat{{"Code", 720}, {"Terminal", 300}, {"Firefox", 60}}));
  EXPECT_EQ(flat(r.tools), (Flat{{"terminal", 300}, {"claude", 120}}));
  EXPECT_EQ(flat(r.agents), (Flat{{"claude", 120}}));
  EXPECT_EQ(flat(r.agents[0].parts), (Flat{{"zarn", 120}}));
}

TEST(Report, ARowAcrossMidnightIsSplitBetweenItsDays) {
  Report r = buildReport({at(86400 - 60, 120, "vanto", "Code"), at(-600, 900, "old", "Code")},
                         {{t0, t0 + 86400}, {t0 + 86400, t0 + 2 * 86400}});
  ASSERT_EQ(r.days.size(), 2u);
  EXPECT_EQ(r.days[0].workSeconds, 300 + 60);
  EXPECT_EQ(r.days[1].workSeconds, 60);
  EXPECT_EQ(flat(r.projects), (Flat{{"old", 300}, {"vanto", 120}}));
}

}  // namespace
}  // namespace server
