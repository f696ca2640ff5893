// `report` run in-process on a fixture day: Sunday 2026-10-25 in Berlin, the
// 25-hour day the clocks went back, with a row begun the evening before.

#include "cli/commands/Report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/commands/testing/RunCommand.hpp"
#include "cli/store/DB.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

constexpr int64_t kSaturday2350 = 1792878600;       // 2026-10-24 23:50, summer time
constexpr int64_t kSundayNine = 1792915200;         // 2026-10-25 09:00, winter time
constexpr double kSundayThree = 1792933200 + 3600;  // 15:00
constexpr double kMondayNine = 1793001600;
const char* const kLong = "a-project-with-a-name-far-too-long-for-its-column-in-the-table";

class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream diag;
    std::string err;
    auto db = store::DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    struct Row {
      int64_t ts, secs;
      const char *app, *project, *branch, *tool;
      int counted = 1, agent = 0;
    };
    const int64_t h = 3600, m = 60;
    const Row rows[] = {
        {kSaturday2350, 20 * m, "Code", "vanto", "main", ""},  // ten minutes of each day
        {kSundayNine, h, "Code", "vanto", "main", ""},
        {kSundayNine + h, 20 * m, "Terminal", "vanto", "dev", "terminal"},
        // Right after work without a project: it sticks to vanto's dev.
        {kSundayNine + h + 20 * m, 5 * m, "Firefox", "", "", ""},
        {kSundayNine + 2 * h, 10 * m, "Code", "acme, \"the\" client", "", ""},
        // An agent's events bridge the minute to the next one.
        {kSundayNine + 5 * h, 0, "Claude Code", "vanto", "main", "claude", 1, 1},
        {kSundayNine + 5 * h + m, 0, "Claude Code", "vanto", "main", "claude", 1, 1},
        {kSundayNine + 5 * h + 2 * m, 0, "Claude Code", "vanto", "main", "claude", 1, 1},
        {kSundayNine + 7 * h, 5 * m, "Code", kLong, "main", ""},
        {kSundayNine + 8 * h, 30 * m, "Code", "vanto", "main", "", 0},  // not counted
        {kSundayNine + 9 * h, m, "Code", "evil\x1b[31m", "main", ""},
    };
    for (const Row& r : rows) {
      common::Stmt q(db->conn(),
                     "INSERT INTO heartbeat(ts, active, app, project_name, branch, tool,"
                     " duration_ms, counted, agent_active) VALUES(?, 1, ?, ?, ?, ?, ?, ?, ?)");
      q.bind(1, r.ts).bind(2, r.app).bind(3, r.project).bind(4, r.branch).bind(5, r.tool);
      q.bind(6, r.secs * 1000).bind(7, r.counted).bind(8, r.agent);
      ASSERT_TRUE(q.run()) << q.error();
    }
  }

  testing::Outcome run(const Args& args, double now, bool terminal = false) {
    return testing::runCommand(
        [&](const Args& a, Io& io) { return RunReport(a, io, now, terminal); }, args);
  }

  TempDir tmp;
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp.path()};
  ScopedEnv tz{"TZ", "Europe/Berlin"};
};

TEST_F(ReportCommand, EveryKeyAndFormatOfTheFixtureDay) {
  const Args sunday = {"--from", "2026-10-25", "--to", "2026-10-25"};
  auto with = [&](std::initializer_list<std::string> more) {
    Args a = sunday;
    a.insert(a.end(), more);
    return a;
  };
  struct Case {
    Args args;
    double now;
    std::string out;
  } cases[] = {
      {with({}), kMondayNine,
       "Sun 2026-10-25\n"
       "vanto                                     1 hr 37 mins\n"
       "  main                                    1 hr 12 mins\n"
       "  dev                                     25 mins\n"
       "acme, \"the\" client                        10 mins\n"
       "a-project-with-a-name-far-too-long-for-i… 5 mins\n"
       "  main                                    5 mins\n"
       "evil?[31m                                 1 min\n"
       "  main                                    1 min\n"
       "total                                     1 hr 53 mins\n"},
      // Today stops at the time it is: what the tray shows at 15:00.
      {{},
       kSundayThree,
       "Sun 2026-10-25\n"
       "vanto                                     1 hr 37 mins\n"
       "  main                                    1 hr 12 mins\n"
       "  dev                                     25 mins\n"
       "acme, \"the\" client                        10 mins\n"
       "total                                     1 hr 47 mins\n"},
      {with({"--by", "branch"}), kMondayNine,
       "Sun 2026-10-25\n"
       "main (vanto)                              1 hr 12 mins\n"
       "dev (vanto)                               25 mins\n"
       "(no branch) (acme, \"the\" client)          10 mins\n"
       "main (a-project-with-a-name-far-too-long… 5 mins\n"
       "main (evil?[31m)                          1 min\n"
       "total                                     1 hr 53 mins\n"},
      {with({"--by", "app"}), kMondayNine,
       "Sun 2026-10-25\n"
       "Code                                      1 hr 26 mins\n"
       "Terminal                                  20 mins\n"
       "Firefox                                   5 mins\n"
       "Claude Code                               2 mins\n"
       "total                                     1 hr 53 mins\n"},
      {with({"--by", "tool"}), kMondayNine,
       "Sun 2026-10-25\n"
       "(no tool)                                 1 hr 31 mins\n"
       "terminal                                  20 mins\n"
       "claude                                    2 mins\n"
       "total                                     1 hr 53 mins\n"},
      {with({"--by", "agent"}), kMondayNine,
       "Sun 2026-10-25\n"
       "claude                                    2 mins\n"
       "total with an agent at work               2 mins\n"},
      {{"--week", "--by", "day"},
       kSundayThree,
       "Mon 2026-10-19 to Sun 2026-10-25\n"
       "Mon 2026-10-19                            0 secs\n"
       "Tue 2026-10-20                            0 secs\n"
       "Wed 2026-10-21                            0 secs\n"
       "Thu 2026-10-22                            0 secs\n"
       "Fri 2026-10-23                            0 secs\n"
       "Sat 2026-10-24                            10 mins\n"
       "Sun 2026-10-25                            1 hr 47 mins\n"
       "total                                     1 hr 57 mins\n"},
      {{"--from", "2026-10-26", "--to", "2026-10-26"},
       kMondayNine,
       "Mon 2026-10-26\nno work recorded\ntotal                                     0 secs\n"},
      {with({"--format", "csv"}), kMondayNine,
       "project,seconds\nvanto,5820\n\"acme, \"\"the\"\" client\",600\n" + std::string(kLong) +
           ",300\nevil\x1b[31m,60\n"},
      {with({"--by", "branch", "--format", "csv"}), kMondayNine,
       "project,branch,seconds\nvanto,main,4320\nvanto,dev,1500\n\"acme, \"\"the\"\" "
       "client\",,600\n" +
           std::string(kLong) + ",main,300\nevil\x1b[31m,main,60\n"},
      {{"--from", "2026-10-24", "--to", "2026-10-25", "--by", "day", "--format", "csv"},
       kMondayNine,
       "date,seconds\n2026-10-24,600\n2026-10-25,6780\n"},
      {with({"--by", "app", "--format", "csv"}), kMondayNine,
       "app,seconds\nCode,5160\nTerminal,1200\nFirefox,300\nClaude Code,120\n"},
      {with({"--by", "tool", "--format", "csv"}), kMondayNine,
       "tool,seconds\n,5460\nterminal,1200\nclaude,120\n"},
      {with({"--by", "agent", "--format", "csv"}), kMondayNine, "agent,seconds\nclaude,120\n"},
      {{"--from", "2026-10-24", "--to", "2026-10-25", "--by", "day", "--format", "json"},
       kMondayNine,
       "{\n  \"by\": \"day\",\n  \"from\": \"2026-10-24\",\n  \"rows\": [\n    {\n"
       "      \"date\": \"2026-10-24\",\n      \"seconds\": 600\n    },\n    {\n"
       "      \"date\": \"2026-10-25\",\n      \"seconds\": 6780\n    }\n  ],\n"
       "  \"to\": \"2026-10-25\",\n  \"total_seconds\": 7380\n}\n"},
      {with({"--by", "agent", "--format", "json"}), kMondayNine,
       "{\n  \"by\": \"agent\",\n  \"from\": \"2026-10-25\",\n  \"rows\": [\n    {\n"
       "      \"agent\": \"claude\",\n      \"seconds\": 120\n    }\n  ],\n"
       "  \"to\": \"2026-10-25\",\n  \"total_seconds\": 120\n}\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    testing::Outcome r = run(c.args, c.now);
    EXPECT_EQ(r.status, 0) << line << r.err;
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, "") << line;
    // Piped, nothing but text: no block characters, no escape of ours.
    EXPECT_EQ(r.out.find("█"), std::string::npos) << line;
  }
}

// The JSON of projects and of branches: seconds, ISO dates, branches under projects.
TEST_F(ReportCommand, JsonOfProjects) {
  testing::Outcome r =
      run({"--from", "2026-10-24", "--to", "2026-10-25", "--format", "json"}, kMondayNine);
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["from"], "2026-10-24");
  EXPECT_EQ(j["to"], "2026-10-25");
  EXPECT_EQ(j["total_seconds"], 7380);
  EXPECT_EQ(j["rows"][0], (nlohmann::json{{"project", "vanto"},
                                          {"seconds", 6420},
                                          {"branches",
                                           {{{"branch", "main"}, {"seconds", 4920}},
                                            {{"branch", "dev"}, {"seconds", 1500}}}}}));
  r = run({"--from", "2026-10-24", "--to", "2026-10-25", "--by", "branch", "--format", "json"},
          kMondayNine);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["rows"][0],
            (nlohmann::json{{"project", "vanto"}, {"branch", "main"}, {"seconds", 4920}}));
}

TEST_F(ReportCommand, BarsOnlyForATerminalWithinEightyColumns) {
  testing::Outcome r = run({"--from", "2026-10-25", "--to", "2026-10-25"}, kMondayNine, true);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line, "vanto                                     1 hr 37 mins    ████████████████████");
  std::getline(lines, line);
  EXPECT_EQ(line, "  main                                    1 hr 12 mins    ██████████████▊");
  for (lines.seekg(0); std::getline(lines, line);) {
    size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xc0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
  }
}

TEST_F(ReportCommand, RefusesWhatIsNoPeriod) {
  struct Case {
    Args args;
    const char* err;
  } cases[] = {
      {{"--from", "2026-02-30", "--to", "2026-03-01"},
       "report: not a date: \"2026-02-30\" (use YYYY-MM-DD, for example 2026-03-01)\n"},
      {{"--from", "2026-10-25"}, "report: --from and --to go together\n"},
      {{"--from", "2026-10-25", "--to", "2026-10-24"},
       "report: the range ends before it begins: --to 2026-10-24 is before --from 2026-10-25\n"},
      {{"--week", "--today"}, "report: choose one of --today, --week and --from/--to\n"},
      {{"--by", "month"}, "report: --by \"month\": use project, branch, app, tool, agent or day\n"},
      {{"--format", "xml"}, "report: --format \"xml\": use table, json or csv\n"},
      {{"--from", "2000-01-01", "--to", "2026-01-01"},
       "report: a report covers at most 3660 days; this one covers 9498\n"},
      {{"yesterday"}, "report: unexpected argument \"yesterday\"\n"},
  };
  for (const Case& c : cases) {
    testing::Outcome r = run(c.args, kMondayNine);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // No database yet: a clear error, and none is made.
  ScopedEnv elsewhere("ZARN_VANTO_DIR", tmp / "nothing");
  testing::Outcome r = run({}, kMondayNine);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("report: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace cli
