// vanto-replay's start-up backfills and its --print-today, through the real
// binary: today's count as the tray would show it at the end of a timeline.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/Text.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::put;
using vanto::testing::TempDir;

// 2023-11-14 23:55:00 UTC.
constexpr long long kFiveToMidnightUTC = 1700006100;

class ReplayToday : public ::testing::Test {
 protected:
  void SetUp() override {
    useDataDir("data");
    put(tmp / "root/api/.vanto.zarn-project", "API\n");
    std::string err;
    ASSERT_TRUE(common::makeDirs(tmp / "home", 0755, &err));
  }

  // A data directory with a key and Terminal tracked.
  void useDataDir(const std::string& name) {
    data = tmp / name;
    put(data + "/vanto.key", "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n");
    put(data + "/tracked", "com.apple.Terminal\n");
  }

  // A terminal in the project, touched every 30 s, from t = 0 to `stopAt`.
  std::string workTimeline(int stopAt) {
    std::string text = "{\"t\": 0, \"title\": \"zsh — " + (tmp / "root/api") +
                       "\", \"idle\": 0, \"app\": \"Terminal\", \"id\": \"com.apple.Terminal\", "
                       "\"pid\": 100}\n";
    for (int t = 30; t < stopAt; t += 30)
      text += "{\"t\": " + std::to_string(t) + ", \"idle\": 0}\n";
    return text + "{\"t\": " + std::to_string(stopAt) + ", \"event\": \"stop\"}\n";
  }

  // Runs the timeline; `out` gets standard output, `log` standard error.
  int run(const std::string& timeline, long long start, const std::string& tz,
          bool printToday = true) {
    put(tmp / "timeline.jsonl", timeline);
    std::vector<std::string> argv = {std::string(VANTO_BIN_DIR) + "/vanto-replay"};
    if (printToday) argv.push_back("--print-today");
    argv.insert(argv.end(), {"--start", std::to_string(start), tmp / "timeline.jsonl"});
    vanto::testing::Child child(argv,
                                {{"ZARN_VANTO_DIR", data}, {"HOME", tmp / "home"}, {"TZ", tz}},
                                tmp / "out", tmp / "err");
    auto status = child.wait(std::chrono::seconds(60));
    out = contents(tmp / "out");
    log = contents(tmp / "err");
    return status.value_or(-100);
  }

  std::vector<std::string> backfillLines() {
    std::vector<std::string> lines;
    for (const std::string& line : common::split(log, '\n'))
      if (line.find(" backfill") != std::string::npos) lines.push_back(line.substr(26));
    return lines;
  }

  TempDir tmp;
  std::string data;
  std::string out, log;
};

TEST_F(ReplayToday, PrintsTodayCountedFromLocalMidnight) {
  // Twenty minutes of work from 23:55 local time: the five minutes before
  // midnight belong to yesterday.
  struct Case {
    const char* tz;
    long long start;
  } cases[] = {
      {"UTC", kFiveToMidnightUTC},
      {"Europe/Berlin", kFiveToMidnightUTC - 3600},  // UTC+1 in November
      {"America/New_York", kFiveToMidnightUTC + 5 * 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    useDataDir(std::string("data-") + common::asciiLower(c.tz).substr(0, 3));
    ASSERT_EQ(run(workTimeline(1200), c.start, c.tz), 0) << log;
    EXPECT_EQ(out, "15 mins\n");
  }
  // Ten more minutes later that day, then the same without the flag: no output.
  useDataDir("data-utc");
  ASSERT_EQ(run(workTimeline(600), kFiveToMidnightUTC + 3600, "UTC"), 0) << log;
  EXPECT_EQ(out, "25 mins\n");  // the fifteen minutes after midnight are still today
  ASSERT_EQ(run(workTimeline(60), kFiveToMidnightUTC + 7200, "UTC", false), 0) << log;
  EXPECT_EQ(out, "");
}

TEST_F(ReplayToday, BackfillsRunAtTheFirstStartOnly) {
  // A database an older release left: fewer columns, and a row that was not
  // counted although the user was away for only 5 + 10 minutes.
  {
    common::Db db;
    std::string err;
    ASSERT_TRUE(common::makeDirs(data, 0755, &err));
    ASSERT_TRUE(db.open(data + "/vanto.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
    ASSERT_TRUE(db.exec(
        "CREATE TABLE heartbeat (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
        " active INTEGER NOT NULL, idle_seconds INTEGER NOT NULL DEFAULT 0, app TEXT, app_id TEXT,"
        " title TEXT, site TEXT, site_url TEXT, tool TEXT, project TEXT, duration_ms INTEGER,"
        " counted INTEGER NOT NULL DEFAULT 0, agent_active INTEGER NOT NULL DEFAULT 0, branch "
        "TEXT);"
        "INSERT INTO heartbeat(ts, active, idle_seconds, app, title, duration_ms, counted)"
        " VALUES(1699990000, 0, 300, 'Terminal', 'zsh', 600000, 0);",
        &err))
        << err;
  }
  ASSERT_EQ(run(workTimeline(60), kFiveToMidnightUTC, "UTC"), 0) << log;
  EXPECT_EQ(backfillLines(),
            (std::vector<std::string>{
                "backfill: 0 rows re-judged as agent activity from recorded spinner frames",
                "backfill: 1 rows re-judged as present under the 15-minute idle allowance"}));
  {
    // Closed before the second run: a replay holds the database exclusively.
    common::Db db;
    std::string err;
    ASSERT_TRUE(db.open(data + "/vanto.db", SQLITE_OPEN_READONLY, &err));
    common::Stmt q(db, "SELECT counted, synced FROM heartbeat WHERE id = 1;");
    ASSERT_EQ(q.step(), SQLITE_ROW);
    EXPECT_EQ(q.int64(0), 1);
    EXPECT_EQ(q.int64(1), 0);
    common::Stmt keys(db, "SELECT count(*) FROM meta WHERE key LIKE 'backfill_%_v1';");
    ASSERT_EQ(keys.step(), SQLITE_ROW);
    EXPECT_EQ(keys.int64(0), 4);
  }

  ASSERT_EQ(run(workTimeline(60), kFiveToMidnightUTC + 600, "UTC"), 0) << log;
  EXPECT_TRUE(backfillLines().empty()) << log;
}

}  // namespace
