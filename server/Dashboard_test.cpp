#include "server/Dashboard.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(Dashboard, ChooseRange) {
  Day today = localDays("UTC", {2026, 12, 16}, {2026, 12, 16}).front();
  struct Case {
    const char *from, *to;
    size_t days;  // 0: refused
    const char* error;
  };
  const Case cases[] = {
      {"", "", 30, ""},  // the last 30 days
      {"2026-12-01", "2026-12-01", 1, ""},
      {"2025-01-01", "2025-12-31", 365, ""},
      {"2024-01-01", "2024-12-31", 366, ""},
      {"2024-01-01", "2025-01-01", 0, "A range covers at most 366 days; this one covers 367."},
      {"2026-12-02", "2026-12-01", 0, "The range ends before it begins"},
      {"2026-12-01", "", 0, "Enter both dates as YYYY-MM-DD"},
      {"2026-02-30", "2026-03-01", 0, "Enter both dates as YYYY-MM-DD"},
      {"1 OR 1=1", "<b>", 0, "Enter both dates as YYYY-MM-DD"},
  };
  for (const Case& c : cases) {
    RangeChoice r = chooseRange("UTC", c.from, c.to, today);
    EXPECT_EQ(r.days.size(), c.days) << c.from << " " << c.to;
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    EXPECT_EQ(r.error.empty(), c.days > 0);
  }
  RangeChoice last30 = chooseRange("UTC", "", "", today);
  EXPECT_EQ(last30.from, "2026-11-17");
  EXPECT_EQ(last30.to, "2026-12-16");
  EXPECT_EQ(last30.days.back().date, "2026-12-16");
}

// Agents go by the names people know them by, in the chart and in their tables.
TEST(Dashboard, AgentsByTheirNames) {
  Report r;
  for (const char* tool : {"claude", "codex", "gemini", "copilot", "qwen", "aider"}) {
    r.agents.push_back({tool, 60, {}});
    r.agentWork.push_back({tool, "demo", 60, 1, 1, {{"a.py", 1}}});
  }
  PageContext context;
  context.zone = "UTC";
  std::string page = dashboardBody(r, context);
  for (const char* name :
       {"Claude Code", "Codex CLI", "Gemini CLI", "GitHub Copilot CLI", "Qwen Code", "aider"}) {
    EXPECT_NE(page.find("<h3>" + std::string(name) + "</h3>"), std::string::npos) << name;
    EXPECT_NE(page.find(std::string(name) + "</"), page.rfind(std::string(name) + "</")) << name;
  }
  EXPECT_EQ(page.find("<h3>copilot</h3>"), std::string::npos);
}

}  // namespace
}  // namespace server
