#include "server/Report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>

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

  // Bodies as uploads may hold them: a key given twice counts by its last
  // value, as the upload's columns were read; what is no object is no event.
  auto raw = [&](double offset, std::string body) {
    StoredRow r = event(offset, "claude", "vanto", "");
    r.body = std::move(body);
    return r;
  };
  r = buildReport({raw(1000, R"({"app_id":"","title":"/src/vanto/a.cpp","title":"/src/b.cpp"})"),
                   raw(1010, R"({"app_id":"org.gnome.Terminal","app_id":"","title":""})"),
                   raw(1020, R"({"app_id":"","title":7})"), raw(1030, "[1]"),
                   raw(1040, R"({"app_id":"","title":)")},
                  {{t0, t0 + 86400}});
  ASSERT_EQ(r.agentWork.size(), 1u);
  EXPECT_EQ(r.agentWork[0].prompts, 1);
  EXPECT_EQ(r.agentWork[0].files,
            (std::vector<std::pair<std::string, int64_t>>{{"/src/b.cpp", 1}}));
}

// Rows of nine days in Berlin, across the night summer time began: sampling
// every few seconds, gaps on either side of the tool cap and of the idle
// timeout, rows in the same second, long breaks, recorded durations that run
// past the next row, uncounted rows, sites, agents at work in windows and the
// agents' own events. A row begun just before the first day may reach into it.
struct Fixture {
  std::vector<Day> days;
  std::vector<StoredRow> rows;
};

Fixture varied(uint32_t seed) {
  std::mt19937 rng(seed);  // its sequence is fixed by the standard
  auto pick = [&](uint32_t n) { return rng() % n; };
  auto one = [&](std::initializer_list<const char*> list) {
    return std::string(list.begin()[pick(static_cast<uint32_t>(list.size()))]);
  };
  Fixture f;
  f.days = localDays("Europe/Berlin", {2026, 3, 25}, {2026, 4, 2});
  const double to = static_cast<double>(f.days.back().end);
  double t = static_cast<double>(f.days.front().start) - kLookBack;
  for (;;) {
    uint32_t k = pick(100);
    double step = k < 60   ? 1 + pick(30)
                  : k < 70 ? 118 + pick(5)
                  : k < 80 ? 898 + pick(5)
                  : k < 90 ? pick(3)
                  : k < 97 ? 200 + pick(3000)
                           : 3600.0 * (1 + pick(10));
    if (pick(4) == 0) step += pick(1000) / 1000.0;
    t += step;
    if (t >= to) break;
    StoredRow r;
    r.time = t;
    uint32_t d = pick(10);
    r.durationMs = d < 4   ? 0
                   : d < 8 ? 1000 * (1 + pick(60)) + pick(1000)
                   : d < 9 ? 1000 * (600 + pick(4000))
                           : 500 + pick(2000);
    r.counted = pick(12) != 0;
    r.project = one({"vanto", "zarn", "Vanto", "", "", ""});
    if (r.project.empty() && pick(5) == 0) r.site = one({"github.com", "docs.rs"});
    r.tool = one({"", "", "terminal", "claude", "shell", "opencode"});
    r.entity = one({"Code", "Terminal", "Firefox", "Claude Code", ""});
    r.branch = one({"main", "dev", "fix-42", ""});
    r.agentActive = r.tool != "" && r.tool != "terminal" && pick(2) == 0;
    if (r.agentActive && pick(2) == 0) {
      r.durationMs = 0;
      std::string file = "/src/vanto/f" + std::to_string(pick(8)) + ".cpp";
      nlohmann::json body = {{"app_id", pick(6) == 0 ? "org.gnome.Terminal" : ""},
                             {"title", pick(3) == 0 ? "" : file},
                             {"repo", pick(2) == 0 ? "/src/vanto" : ""}};
      r.body = body.dump();
    }
    f.rows.push_back(std::move(r));
  }
  return f;
}

nlohmann::json shares(const std::vector<Share>& list) {
  auto out = nlohmann::json::array();
  for (const Share& s : list) out.push_back({s.name, s.seconds, shares(s.parts)});
  return out;
}

nlohmann::json asJson(const Report& r) {
  nlohmann::json j = {{"work", r.workSeconds},          {"all", r.allSeconds},
                      {"projects", shares(r.projects)}, {"apps", shares(r.apps)},
                      {"tools", shares(r.tools)},       {"agents", shares(r.agents)}};
  for (const DayTotal& d : r.days) j["days"].push_back({d.day.date, d.workSeconds, d.allSeconds});
  for (const AgentWork& w : r.agentWork)
    j["agentWork"].push_back({w.agent, w.project, w.seconds, w.prompts, w.edits, w.files});
  return j;
}

// The report of the varied fixture as the straightforward count (every day
// counted alone over all the rows) gave it, kept in testdata.
TEST(Report, AnswersOfTheVariedFixtureAreKept) {
  Fixture f = varied(2026);
  ASSERT_GT(f.rows.size(), 500u);
  ASSERT_EQ(f.days[4].end - f.days[4].start, 23 * 3600);  // 29 March: summer time began
  const std::string path = VANTO_SOURCE_DIR "/server/testdata/report_reference.json";
  std::ifstream in(path);
  std::stringstream kept;
  kept << in.rdbuf();
  const std::string got = asJson(buildReport(f.rows, f.days)).dump(1);
  if (got != kept.str()) {
    std::ofstream(testing::TempDir() + "report_reference.json") << got;
    FAIL() << "the report differs from " << path << "; this run's is in " << testing::TempDir()
           << "report_reference.json";
  }
}

// Each day's totals are those of counting that day alone over every row, on
// many fixtures.
TEST(Report, DaysCountAsEachDayAlone) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Fixture f = varied(seed);
    Report r = buildReport(f.rows, f.days);
    ASSERT_EQ(r.days.size(), f.days.size());
    for (size_t i = 0; i < f.days.size(); ++i) {
      Totals t = countDay(f.rows, f.days[i]);
      EXPECT_EQ(r.days[i].workSeconds, t.projectSeconds) << "seed " << seed << " day " << i;
      EXPECT_EQ(r.days[i].allSeconds, t.allSeconds) << "seed " << seed << " day " << i;
    }
  }
}

// The rows are read once, in one pass, whether the page shows a day or a year.
TEST(Report, OnePassOverTheRowsWhateverTheDays) {
  std::vector<StoredRow> rows;
  for (int i = 0; i < 20000; ++i)
    rows.push_back(at(i * 1580.0 - 600, i % 3 ? 60 : 0, i % 5 ? "vanto" : "", "Code"));
  for (int64_t n : {1, 31, 366}) {
    std::vector<Day> days;
    for (int64_t i = 0; i < n; ++i) days.push_back({t0 + i * 86400, t0 + (i + 1) * 86400});
    size_t inDays = 0;
    for (const StoredRow& row : rows) inDays += row.time < static_cast<double>(days.back().end);
    int scans = 0;
    size_t read = 0;
    std::optional<Report> r = buildReport(
        [&](const RowVisitor& visit) {
          ++scans;
          for (const StoredRow& row : rows) {
            if (row.time >= static_cast<double>(days.back().end)) break;
            ++read;
            visit(row);
          }
          return true;
        },
        days);
    ASSERT_TRUE(r);
    EXPECT_EQ(scans, 1) << n << " days";
    EXPECT_EQ(read, inDays) << n << " days";
    EXPECT_GT(r->workSeconds, 0);
  }
  // A scan that fails is no report, not an empty one.
  EXPECT_FALSE(buildReport([](const RowVisitor&) { return false; }, {{t0, t0 + 86400}}));
}

}  // namespace
}  // namespace server
