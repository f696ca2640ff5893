#include "server/Report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// What the agents' uploaded rows tell: the CLI's events are prompts (no
// title) and edited files (the path); a window the app watched says only that
// an agent was at work, and the shell hook is no agent at all.
TEST(Report, AgentWorkFromTheirEvents) {
  auto event = [](double offset, const char* tool, const char* project, const char* title,
                  const char* appId = "", int64_t ms = 0) {
    nlohmann::json body = {{"app_id", appId}, {"title", title}, {"tool", tool}, {"repo", ""}};
    if (std::string(title).rfind("/src/vanto/", 0) == 0) body["repo"] = "/src/vanto";
    StoredRow r = at(offset, 0, project, "Claude Code", tool, "", true);
    r.durationMs = ms;
    r.body = body.dump();
    return r;
  };
  const std::vector<StoredRow> rows = {
      event(1000, "claude", "vanto", ""),
      event(1030, "claude", "vanto", "/src/vanto/a.cpp"),
      event(1030, "claude", "vanto", "/src/vanto/b.cpp"),
      event(1090, "claude", "vanto", "/src/vanto/a.cpp"),
      event(1100, "claude", "", ""),
      event(3000, "opencode", "zarn", "/src/zarn/x.go"),  // no root: the path as it came
      // A terminal the app watched while Claude Code worked in it: time, no events.
      event(5000, "claude", "vanto", "✳ Claude Code", "org.gnome.Terminal", 60000),
      // The shell hook's rows: a working directory, not an agent's edit.
      event(7000, "shell", "vanto", "/src/vanto"),
      event(7010, "shell", "vanto", "/src/vanto"),
      // Before the days asked for: not counted.
      event(-300, "claude", "vanto", ""),
  };
  Report r = buildReport(rows, {{t0, t0 + 86400}});
  // Events reach to the next one within two minutes; the window's row counts its minute.
  EXPECT_EQ(flat(r.agents), (Flat{{"claude", 30 + 60 + 10 + 60}}));
  ASSERT_EQ(r.agentWork.size(), 3u);
  const AgentWork& vanto = r.agentWork[0];
  EXPECT_EQ(vanto.agent, "claude");
  EXPECT_EQ(vanto.project, "vanto");
  EXPECT_EQ(vanto.prompts, 1);
  EXPECT_EQ(vanto.edits, 3);
  // Paths inside the project's root read from there.
  EXPECT_EQ(vanto.files,
            (std::vector<std::pair<std::string, int64_t>>{{"a.cpp", 2}, {"b.cpp", 1}}));
  for (const AgentWork& w : r.agentWork) {
    EXPECT_NE(w.agent, "shell");
    if (w.agent == "claude" && w.project.empty()) EXPECT_EQ(w.prompts, 1);
    if (w.agent == "opencode") {
      EXPECT_EQ(w.project, "zarn");
      EXPECT_EQ(w.files, (std::vector<std::pair<std::string, int64_t>>{{"/src/zarn/x.go", 1}}));
      EXPECT_EQ(w.prompts, 0);
    }
  }
}

}  // namespace
}  // namespace server
