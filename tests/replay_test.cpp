// Timelines through the real vanto-replay binary: the sampling loop, front
// window state, tracked apps and sites and untracked time, end to end, checked
// in the database and the log it leaves behind.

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
using Rows = std::vector<std::vector<std::string>>;

// 2023-11-14 22:13:20 UTC.
constexpr double kStart = 1700000000;
constexpr const char* kKey = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n";
constexpr const char* kTracked =
    "# vanto.zarn: bundle IDs of apps to track, one per line.\n"
    "com.apple.Terminal\ncom.google.Chrome\n";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    put(data + "/vanto.key", kKey);
    put(data + "/tracked", kTracked);
    std::string err;
    ASSERT_TRUE(common::makeDirs(home, 0755, &err));
  }

  // Runs tests/replay/NAME.jsonl, with @ROOT@ and @HOME@ standing for the
  // test's directories, and returns the exit status; `log` gets standard error.
  int run(const std::string& name, double start = kStart, const std::string& tz = "UTC") {
    std::string text = contents(std::string(VANTO_SOURCE_DIR) + "/tests/replay/" + name + ".jsonl");
    EXPECT_FALSE(text.empty()) << name;
    text = replaceAll(replaceAll(text, "@ROOT@", root), "@HOME@", home);
    put(tmp / "timeline.jsonl", text);
    vanto::testing::Child child(
        {std::string(VANTO_BIN_DIR) + "/vanto-replay", "--start",
         std::to_string(static_cast<long long>(start)), tmp / "timeline.jsonl"},
        {{"ZARN_VANTO_DIR", data}, {"HOME", home}, {"TZ", tz}}, tmp / "out", tmp / "err");
    auto status = child.wait(std::chrono::seconds(60));
    log = contents(tmp / "err");
    return status.value_or(-100);
  }

  // Rows of `sql` against the data directory's database; NULL reads "NULL".
  Rows query(const std::string& sql) {
    common::Db db;
    std::string err;
    EXPECT_TRUE(db.open(data + "/vanto.db", SQLITE_OPEN_READONLY, &err)) << err;
    common::Stmt q(db, sql);
    EXPECT_TRUE(q.ok()) << q.error();
    Rows rows;
    while (q.step() == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(q.get()); ++i)
        row.push_back(q.isNull(i) ? "NULL" : q.text(i));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Log messages (without time stamps) that contain `part`.
  std::vector<std::string> logLines(const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& line : common::split(log, '\n'))
      if (line.size() > 26 && line.find(part) != std::string::npos) out.push_back(line.substr(26));
    return out;
  }

  TempDir tmp;
  std::string data = tmp / "data";
  std::string home = tmp / "home";
  std::string root = tmp / "root";
  std::string log;
};

TEST_F(Replay, ThirtyIdenticalSamplesExtendOneRow) {
  ASSERT_EQ(run("steady"), 0) << log;
  // Samples at t = 0, 2, ..., 58: inserted at the first, extended 29 times by 2 s.
  EXPECT_EQ(query("SELECT ts, active, idle_seconds, app, app_id, title, tool, project, duration_ms,"
                  " counted, agent_active, branch, project_name, repo, site, site_url, synced"
                  " FROM heartbeat"),
            (Rows{{"1700000000", "1", "0", "Terminal", "com.apple.Terminal", "zsh", "NULL", "NULL",
                   "58000", "1", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "0"}}));
  EXPECT_EQ(logLines("app=Terminal"),
            std::vector<std::string>{"app=Terminal tool=- project=- cwd=- idle=0 counted=true "
                                     "agent=false title=zsh"});
  // Ended without "stop", as a killed app: the row keeps its last extension.
  EXPECT_TRUE(logLines("stopped").empty());
  EXPECT_EQ(contents(data + "/vanto.log"), log);
}

TEST_F(Replay, SpinnerFramesExtendAndAgentActivitySplits) {
  ASSERT_EQ(run("spinner"), 0) << log;
  EXPECT_EQ(query("SELECT title, agent_active, counted, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"✳ Fix tests", "0", "1", "4000"},
                  {"⠋ Fix tests", "1", "1", "6000"},  // ⠋ → ⠙ → ⠹: one row
                  {"⠹ Fix tests", "0", "1", "1000"}}));
}

TEST_F(Replay, ToolOrDirectoryChangeInOneProjectExtendsWithFirstValues) {
  put(root + "/repo/.git/HEAD", "ref: refs/heads/main\n");
  put(root + "/repo/src/.keep", "");
  put(root + "/repo/lib/.keep", "");
  ASSERT_EQ(run("same_project"), 0) << log;
  EXPECT_EQ(query("SELECT tool, project, project_name, repo, branch, duration_ms FROM heartbeat"),
            (Rows{{"claude", root + "/repo/src", "repo", root + "/repo", "main", "7000"}}));
  EXPECT_EQ(logLines("app=Terminal"),
            std::vector<std::string>{"app=Terminal tool=claude project=repo@main cwd=" + root +
                                     "/repo/src idle=0 counted=true agent=false title=claude on "
                                     "src and lib"});
}

TEST_F(Replay, SameProjectNameInTwoRootsSplits) {
  put(root + "/a/app/.git/HEAD", "ref: refs/heads/main\n");
  put(root + "/b/app/.git/HEAD", "ref: refs/heads/main\n");
  ASSERT_EQ(run("same_name"), 0) << log;
  EXPECT_EQ(query("SELECT project_name, repo, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"app", root + "/a/app", "4000"}, {"app", root + "/b/app", "3000"}}));
}

TEST_F(Replay, StallOfMoreThanTenSecondsClosesAtTheLastSample) {
  ASSERT_EQ(run("stall"), 0) << log;
  // 4 → 14 (10.0 s) keeps the row; 16 → 26.5 (10.5 s) closes it at 16.
  EXPECT_EQ(query("SELECT ts, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"1700000000", "16000"}, {"1700000026", "2500"}}));
  EXPECT_EQ(
      logLines("stall:"),
      std::vector<std::string>{"stall: no sample for 10s — interval closed at last observation"});
}

TEST_F(Replay, WithoutKeyNothingIsRecordedButSamplesComplete) {
  ASSERT_EQ(::unlink((data + "/vanto.key").c_str()), 0);
  ASSERT_EQ(run("no_key"), 0) << log;
  EXPECT_TRUE(query("SELECT id FROM heartbeat").empty());
  EXPECT_TRUE(query("SELECT day FROM untracked_day").empty());
  EXPECT_EQ(query("SELECT value FROM meta WHERE key = 'last_sample_ts'"), (Rows{{"1700000008"}}));
  EXPECT_EQ(logLines("started").size(), 1u);
  EXPECT_NE(logLines("started")[0].find(" key=none accessibility=granted"), std::string::npos);
  EXPECT_TRUE(logLines("tracking").empty());  // the tracked list is not even read
}

TEST_F(Replay, SuspendAndResumeOncePerSuspension) {
  ASSERT_EQ(run("suspend"), 0) << log;
  EXPECT_EQ(query("SELECT ts, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"1700000000", "5000"}, {"1700000015", "4000"}}));
  EXPECT_EQ(logLines("suspend ("), std::vector<std::string>{"suspend (sleep)"});
  EXPECT_EQ(logLines("resume ("), std::vector<std::string>{"resume (wake)"});
  EXPECT_EQ(logLines("vanto.zarn stopped").size(), 1u);
}

TEST_F(Replay, IdleAllowanceAndGrace) {
  ASSERT_EQ(run("idle_allowance"), 0) << log;
  // Idle 900 at t = 10 counts; 902 and 904 count within 5 s of it; 906 does not.
  EXPECT_EQ(query("SELECT idle_seconds, counted, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"890", "1", "16000"}, {"906", "0", "3000"}}));
}

TEST_F(Replay, TurningSpinnerCountsDespiteLongIdle) {
  ASSERT_EQ(run("idle_agent"), 0) << log;
  // The first frame has nothing to compare with; from the second on the agent works.
  EXPECT_EQ(query("SELECT idle_seconds, agent_active, counted, duration_ms FROM heartbeat"
                  " ORDER BY id"),
            (Rows{{"2000", "0", "0", "2000"}, {"2002", "1", "1", "5000"}}));
}

TEST_F(Replay, TitleRecalledForSixtySecondsNotSixtyOne) {
  ASSERT_EQ(run("title_recall"), 0) << log;
  EXPECT_EQ(query("SELECT title, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"vim notes.md", "61000"}, {"", "2000"}}));
}

TEST_F(Replay, TrackedSiteReplacesTitleAndCountsOnlyUnderSixSecondsIdle) {
  put(data + "/tracked-sites.json", R"([{"name":"Docs","url":"https://docs.example.com"}])");
  ASSERT_EQ(run("site"), 0) << log;
  EXPECT_EQ(query("SELECT idle_seconds, counted, title, site, site_url FROM heartbeat ORDER BY id"),
            (Rows{{"4", "1", "Docs", "Docs", "https://docs.example.com"},
                  {"6", "0", "Docs", "Docs", "https://docs.example.com"}}));
}

TEST_F(Replay, BrokenSitesFileTracksNoSite) {
  put(data + "/tracked-sites.json",
      R"([{"name":"Docs","url":"https://docs.example.com"},{"name":"X"}])");
  ASSERT_EQ(run("site"), 0) << log;
  EXPECT_EQ(query("SELECT title, site, counted FROM heartbeat"),
            (Rows{{"Guide · docs.example.com — Google Chrome", "NULL", "1"}}));
}

TEST_F(Replay, TrackedFileRules) {
  struct Case {
    const char* tracked;
    const char* logLine;
    size_t rows;
  } cases[] = {
      // A CRLF file keeps the CR in the identifier: Terminal is not tracked.
      {"com.apple.Terminal\r\n", "tracking 1 apps", 0},
      {"# vanto.zarn: bundle IDs of apps to track, one per line.\n", "tracking 0 apps", 0},
      {"  com.apple.Terminal\t\n", "tracking 1 apps", 1},
  };
  for (const auto& c : cases) {
    put(data + "/tracked", c.tracked);
    ::unlink((data + "/vanto.db").c_str());
    ASSERT_EQ(run("steady"), 0) << log;
    EXPECT_EQ(logLines("tracking "), std::vector<std::string>{c.logLine}) << c.tracked;
    EXPECT_EQ(query("SELECT id FROM heartbeat").size(), c.rows) << c.tracked;
  }
}

TEST_F(Replay, UntrackedTimeCappedAndWrittenUnderTheDayOfTheFlush) {
  // t = 0 is 23:59:50 local time.
  ASSERT_EQ(run("untracked", 1700006390 + 3600, "Etc/GMT+1"), 0) << log;
  // t = 2 writes at once (2 s); the stall's 26 s count 10; the flush at t = 32
  // (00:00:22) puts everything pending under the new day.
  EXPECT_EQ(query("SELECT day, app_id, app, seconds FROM untracked_day ORDER BY day, app_id"),
            (Rows{{"2023-11-14", "com.apple.mail", "Mail", "2"},
                  {"2023-11-15", "Notes", "Notes", "2"},
                  {"2023-11-15", "com.apple.mail", "Mail", "12"}}));
  EXPECT_TRUE(query("SELECT id FROM heartbeat").empty());
}

TEST_F(Replay, StartUpPrunesUntrackedDaysOlderThanNinetyDays) {
  ASSERT_EQ(::unlink((data + "/vanto.key").c_str()), 0);  // only the prune writes
  ASSERT_EQ(run("no_key"), 0) << log;                     // creates the database
  {
    common::Db db;
    std::string err;
    ASSERT_TRUE(db.open(data + "/vanto.db", SQLITE_OPEN_READWRITE, &err)) << err;
    ASSERT_TRUE(
        db.exec("INSERT INTO untracked_day(day, app_id, app, seconds) VALUES"
                " ('2023-08-15', 'a', 'A', 1), ('2023-08-16', 'b', 'B', 1);"));
  }
  ASSERT_EQ(run("no_key"), 0) << log;
  EXPECT_EQ(query("SELECT day FROM untracked_day"), (Rows{{"2023-08-16"}}));
}

TEST_F(Replay, StartUpAndShutdownAreTheAppsOwn) {
  ASSERT_EQ(run("suspend"), 0) << log;
  for (const char* key : {"pid", "started_at", "version", "backfill_identity_v2"})
    EXPECT_EQ(query(std::string("SELECT count(*) FROM meta WHERE key = '") + key + "'"),
              (Rows{{"1"}}))
        << key;
  EXPECT_EQ(query("SELECT value FROM meta WHERE key = 'started_at'"), (Rows{{"1699999998"}}));
  // A replay's app never finished the setup wizard, which is what asks about
  // launch at login: nothing is registered, and the desktop's autostart is
  // left alone.
  EXPECT_TRUE(logLines("launch at login").empty()) << log;
  EXPECT_FALSE(common::pathExists(home + "/.config/autostart/vanto.zarn.desktop"));
  EXPECT_LT(log.find(" started. db="), log.find("vanto.zarn stopped"));
}

TEST_F(Replay, ProjectsFromTerminalTitles) {
  put(root + "/repo/.git/worktrees/feature/HEAD", "ref: refs/heads/feature\n");
  put(root + "/wt/feature/.git", "gitdir: ../../repo/.git/worktrees/feature\n");
  put(root + "/outer/.vanto.zarn-project", "Outer\n");
  put(root + "/outer/marked/.vanto.zarn-project", "\n\nx");  // empty first line: ignored
  put(root + "/outer/marked/inner/.keep", "");
  ASSERT_EQ(run("projects"), 0) << log;
  EXPECT_EQ(query("SELECT project, project_name, repo, branch FROM heartbeat ORDER BY id"),
            (Rows{{root + "/wt/feature", "feature", root + "/wt/feature", "feature"},
                  {root + "/outer/marked/inner", "Outer", root + "/outer", "NULL"},
                  {home, "NULL", "NULL", "NULL"}}));  // the home directory is no project
}

TEST_F(Replay, UntrackedApplicationClosesTheRowAndIdleSixtyIsInactive) {
  ASSERT_EQ(run("switching"), 0) << log;
  EXPECT_EQ(query("SELECT idle_seconds, active, duration_ms FROM heartbeat ORDER BY id"),
            (Rows{{"59", "1", "4000"}, {"60", "0", "1000"}}));
  EXPECT_EQ(query("SELECT app_id, seconds FROM untracked_day"), (Rows{{"com.apple.mail", "2"}}));
}

TEST_F(Replay, RefusesBadInvocations) {
  put(tmp / "bad.jsonl", "{\"t\": 0}\n{\"t\": 1, \"event\": \"nap\"}\n");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    const char* err;
  } cases[] = {
      {{"--start", "x", tmp / "bad.jsonl"},
       {{"ZARN_VANTO_DIR", data}},
       "replay: --start needs Unix seconds"},
      {{"--start", "1", tmp / "bad.jsonl"},
       {{"ZARN_VANTO_DIR", std::nullopt}},
       "replay: ZARN_VANTO_DIR must name the data directory"},
      {{"--start", "1", tmp / "bad.jsonl"},
       {{"ZARN_VANTO_DIR", data}},
       "bad.jsonl:2: unknown event \"nap\""},
      {{"--start", "1"}, {}, "usage: vanto-replay"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {std::string(VANTO_BIN_DIR) + "/vanto-replay"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vanto::testing::Child child(argv, c.env, tmp / "out", tmp / "err");
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 2);
    EXPECT_NE(contents(tmp / "err").find(c.err), std::string::npos) << contents(tmp / "err");
  }
  EXPECT_FALSE(common::pathExists(data + "/vanto.db"));  // nothing ran
}

}  // namespace
