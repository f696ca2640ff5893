#include "cli/store/EventWriter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>

#include "cli/store/DB.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

constexpr double T = 1'700'000'000;

class EventWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put(tmp / "a/.vanto.zarn-project", "ProjA\nbranch-a\n");
    put(tmp / "b/.vanto.zarn-project", "ProjB\n");
    put(tmp / "repo/.git/HEAD", "ref: refs/heads/main\n");
    mkdirs(tmp / "home/me");
    mkdirs(tmp / "scratch");
    std::string err;
    std::ostringstream diag;
    db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
  }

  static void put(const std::string& path, const std::string& text) {
    std::string err;
    ASSERT_TRUE(common::makeDirs(path.substr(0, path.rfind('/')), 0755, &err)) << err;
    ASSERT_TRUE(common::writeFile(path, text, 0644, &err)) << err;
  }
  static void mkdirs(const std::string& path) {
    std::string err;
    ASSERT_TRUE(common::makeDirs(path, 0755, &err)) << err;
  }

  static Event ev(double ts, std::string entity, std::string dir, std::string session = "s1",
                  std::string source = "claude-transcript", std::string branch = "") {
    return {ts,
            "claude",
            "Claude Code",
            std::move(entity),
            std::move(dir),
            std::move(branch),
            std::move(source),
            std::move(session)};
  }

  int insert(const std::vector<Event>& events) {
    std::string err;
    int n = InsertEvents(*db, events, &err);
    EXPECT_EQ(err, "");
    return n;
  }

  int64_t scalar(const std::string& sql) {
    common::Stmt q(db->conn(), sql);
    EXPECT_TRUE(q.ok()) << q.error();
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }

  struct Attribution {
    std::optional<std::string> project, name, repo, branch;
    int64_t inferred, synced;
  };
  Attribution attribution(const std::string& where) {
    common::Stmt q(db->conn(),
                   "SELECT project, project_name, repo, branch, inferred, synced FROM heartbeat "
                   "WHERE " +
                       where);
    EXPECT_EQ(q.step(), SQLITE_ROW) << where;
    return {q.optText(0), q.optText(1), q.optText(2), q.optText(3), q.int64(4), q.int64(5)};
  }

  TempDir tmp;
  std::unique_ptr<DB> db;
};

TEST_F(EventWriterTest, RowOfAnEvent) {
  ScopedEnv h("HOME", tmp / "home/me");
  ASSERT_EQ(insert({{T + 0.9, "opencode", "opencode", tmp / "a/x.go", "", "", "opencode-db", ""}}),
            1);
  common::Stmt q(db->conn(),
                 "SELECT ts, active, idle_seconds, app, app_id, title, tool, project, duration_ms,"
                 " counted, agent_active, branch, project_name, repo, synced, source, session,"
                 " inferred, site FROM heartbeat");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.int64(0), 1'700'000'000);  // fraction dropped
  EXPECT_EQ(q.int64(1), 1);
  EXPECT_EQ(q.int64(2), 0);
  EXPECT_EQ(q.text(3), "opencode");
  EXPECT_EQ(q.optText(4), "");
  EXPECT_EQ(q.text(5), tmp / "a/x.go");
  EXPECT_EQ(q.text(6), "opencode");
  EXPECT_TRUE(q.isNull(7));  // no folder
  EXPECT_EQ(q.int64(8), 0);
  EXPECT_EQ(q.int64(9), 1);
  EXPECT_EQ(q.int64(10), 1);
  EXPECT_EQ(q.optText(11), "branch-a");
  EXPECT_EQ(q.optText(12), "ProjA");
  EXPECT_EQ(q.optText(13), tmp / "a");
  EXPECT_EQ(q.int64(14), 0);
  EXPECT_EQ(q.text(15), "opencode-db");
  EXPECT_EQ(q.optText(16), "");  // text, never NULL: uniqueness holds without a session
  EXPECT_EQ(q.int64(17), 0);
  EXPECT_TRUE(q.isNull(18));
}

TEST_F(EventWriterTest, ReadingTheSameHistoryTwiceAddsNothing) {
  std::vector<Event> history = {ev(T, tmp / "a/x.go", tmp / "a"), ev(T + 5, "", tmp / "a"),
                                ev(T, tmp / "a/x.go", tmp / "a", "")};
  EXPECT_EQ(insert(history), 3);
  EXPECT_EQ(insert(history), 0);
  // The same second and file in another session is another event.
  EXPECT_EQ(insert({ev(T, tmp / "a/x.go", tmp / "a", "s2")}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM heartbeat"), 4);
}

TEST_F(EventWriterTest, RepeatedEventFollowsTheCurrentAttribution) {
  ASSERT_EQ(insert({ev(T, "", tmp / "a")}), 1);
  db->conn().exec("UPDATE heartbeat SET synced = 1");

  // The folder changed: re-attributed, queued again, counted as new.
  EXPECT_EQ(insert({ev(T, "", tmp / "b")}), 1);
  Attribution a = attribution("ts = 1700000000");
  EXPECT_EQ(a.project, tmp / "b");
  EXPECT_EQ(a.name, "ProjB");
  EXPECT_EQ(a.repo, tmp / "b");
  EXPECT_EQ(a.branch, std::nullopt);
  EXPECT_EQ(a.synced, 0);

  // Detected attribution that went stale (say a marker was added) is redone...
  db->conn().exec("UPDATE heartbeat SET project_name = 'Stale', synced = 1");
  EXPECT_EQ(insert({ev(T, "", tmp / "b")}), 1);
  EXPECT_EQ(attribution("ts = 1700000000").name, "ProjB");

  // ...but one inferred from a neighbour stays while the folder is the same,
  db->conn().exec("UPDATE heartbeat SET project_name = 'Neighbour', inferred = 1, synced = 1");
  EXPECT_EQ(insert({ev(T, "", tmp / "b")}), 0);
  a = attribution("ts = 1700000000");
  EXPECT_EQ(a.name, "Neighbour");
  EXPECT_EQ(a.synced, 1);
  // and a new folder overwrites it and clears the mark.
  EXPECT_EQ(insert({ev(T, "", tmp / "a")}), 1);
  a = attribution("ts = 1700000000");
  EXPECT_EQ(a.name, "ProjA");
  EXPECT_EQ(a.inferred, 0);
  EXPECT_EQ(scalar("SELECT app = 'Claude Code' AND counted = 1 FROM heartbeat"), 1);
}

TEST_F(EventWriterTest, PromptTakesTheNearestEditOfItsSession) {
  // 10:00 prompt; edits at 09:58 (A) and 10:02 (B): equal distance, the earlier wins.
  const double ten = T + 36000;
  EXPECT_EQ(
      insert({ev(ten, "", ""), ev(ten - 120, tmp / "a/x.go", ""), ev(ten + 120, tmp / "b/y.go", ""),
              // The same session id from another source is another session.
              ev(ten - 1, tmp / "b/z.go", "", "s1", "opencode-db"),
              // A session with no attributed edit.
              ev(ten, "", "", "lonely"), ev(ten + 1, "/outside/any/project.txt", "", "lonely"),
              // A prompt with a branch of its own keeps it.
              ev(ten, "", "", "s3", "claude-transcript", "mine"),
              ev(ten + 9, tmp / "b/y.go", "", "s3")}),
      8);
  Attribution p = attribution("session = 's1' AND title = ''");
  EXPECT_EQ(p.name, "ProjA");
  EXPECT_EQ(p.repo, tmp / "a");
  EXPECT_EQ(p.branch, "branch-a");
  EXPECT_EQ(p.inferred, 1);
  EXPECT_EQ(p.synced, 0);

  p = attribution("session = 'lonely' AND title = ''");
  EXPECT_EQ(p.name, std::nullopt);
  EXPECT_EQ(p.inferred, 0);

  p = attribution("session = 's3' AND title = ''");
  EXPECT_EQ(p.name, "ProjB");
  EXPECT_EQ(p.branch, "mine");
}

TEST_F(EventWriterTest, PromptsWaitForTheirSessionsFirstAttributedEdit) {
  // A prompt of a session without an attributed edit stays unattributed until
  // a later batch brings one; an edit outside any project does not count.
  ASSERT_EQ(insert({ev(T, "", ""), ev(T + 5, "/outside/f.txt", "")}), 2);
  EXPECT_EQ(attribution("title = ''").name, std::nullopt);
  ASSERT_EQ(insert({ev(T + 60, tmp / "a/x.go", "")}), 1);
  Attribution p = attribution("title = ''");
  EXPECT_EQ(p.name, "ProjA");
  EXPECT_EQ(p.inferred, 1);
}

TEST_F(EventWriterTest, PromptTakesAnEditAnEarlierRunWrote) {
  // The run brings the prompt alone; the session's edit is already stored.
  ASSERT_EQ(insert({ev(T, tmp / "b/y.go", "")}), 1);
  ASSERT_EQ(insert({ev(T + 30, "", ""), ev(T + 40, "/outside/f.txt", "")}), 2);
  EXPECT_EQ(attribution("title = ''").name, "ProjB");
}

TEST_F(EventWriterTest, PromptsAcrossTheBatchesOfOneRun) {
  // One run of three batches. s1: a prompt outside any project waits in the
  // first batch for its session's first attributed edit, which comes alone in
  // the third. s2: its prompt is settled in the first batch; a new prompt in
  // the second still takes the session's edit from the first.
  std::vector<Event> events{ev(T, "", "", "s1"), ev(T + 1, tmp / "b/y.go", "", "s2"),
                            ev(T + 2, "", "", "s2")};
  for (int i = 0; events.size() < 2 * kEventBatch; ++i)
    events.push_back(ev(T + 10 + i, tmp / "a/f.go", "", i < 400 ? "s3" : "s4"));
  events[kEventBatch + 7] = ev(T + 600, "", "", "s2");
  events.push_back(ev(T + 2000, tmp / "a/x.go", "", "s1"));
  ASSERT_EQ(insert(events), static_cast<int>(events.size()));

  EXPECT_EQ(attribution("session = 's1' AND title = ''").name, "ProjA");
  EXPECT_EQ(attribution("session = 's2' AND ts = 1700000002").name, "ProjB");
  Attribution later = attribution("session = 's2' AND ts = 1700000600");
  EXPECT_EQ(later.name, "ProjB");
  EXPECT_EQ(later.inferred, 1);
}

// The rule in one statement: rank every (prompt, edit) pair of the session by
// distance, then time, and give each prompt its first. The writer must end
// where this ends.
constexpr const char* kAttributionByRanking =
    "WITH cand AS ( SELECT p.id AS pid, e.project_name AS pn, e.repo AS repo, e.branch AS branch, "
    "ROW_NUMBER() OVER (PARTITION BY p.id ORDER BY abs(e.ts - p.ts), e.ts) AS rn "
    "FROM heartbeat p JOIN heartbeat e ON e.source = p.source AND e.session = p.session "
    "AND e.title <> '' AND e.project_name IS NOT NULL "
    "WHERE p.source = ? AND p.session = ? AND p.title = '' AND p.project_name IS NULL ) "
    "UPDATE heartbeat SET "
    "project_name = (SELECT pn FROM cand WHERE pid = heartbeat.id AND rn = 1), "
    "repo = (SELECT repo FROM cand WHERE pid = heartbeat.id AND rn = 1), "
    "branch = COALESCE(branch, (SELECT branch FROM cand WHERE pid = heartbeat.id AND rn = 1)), "
    "inferred = 1, synced = 0 WHERE id IN (SELECT pid FROM cand WHERE rn = 1)";

TEST_F(EventWriterTest, AttributionMatchesRankingEveryPair) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  std::string err;
  std::ostringstream diag;
  for (int round = 0; round < 60; ++round) {
    auto ref = DB::OpenRWAt(tmp / ("ref" + std::to_string(round) + ".db"), diag, &err);
    ASSERT_NE(ref, nullptr) << err;
    // Rows of two sessions: prompts with and without a project or branch,
    // edits with and without one, ties in time and in distance. Edits that
    // share a time share a project: between those the ranking has no order.
    std::string rows;
    for (int i = 0; i < 3 + pick(25); ++i) {
      bool prompt = pick(3) == 0;
      int ts = pick(40);
      std::string name = prompt ? (pick(4) == 0 ? "'Own'" : "NULL")
                                : (pick(5) == 0 ? "NULL" : "'P" + std::to_string(ts) + "'");
      std::string branch = pick(2) ? "NULL" : "'br" + std::to_string(pick(3)) + "'";
      rows +=
          "INSERT OR IGNORE INTO heartbeat (ts, active, idle_seconds, app, app_id, title, counted, "
          "project_name, repo, branch, source, session, synced) VALUES (" +
          std::to_string(ts) + ", 1, 0, 'claude', '', '" +
          (prompt ? std::string() : "/f" + std::to_string(i)) + "', 1, " + name + ", " +
          (name == "NULL" ? "NULL" : "'/r'") + ", " + branch + ", 'claude-transcript', 's" +
          std::to_string(pick(2)) + "', 1);";
    }
    ASSERT_TRUE(db->conn().exec("DELETE FROM heartbeat;" + rows, &err)) << err;
    ASSERT_TRUE(ref->conn().exec(rows, &err)) << err;
    for (const char* session : {"s0", "s1"}) {
      ASSERT_TRUE(attributePromptsBySession(*db, "claude-transcript", session, &err)) << err;
      common::Stmt q(ref->conn(), kAttributionByRanking);
      q.bind(1, "claude-transcript").bind(2, session);
      ASSERT_TRUE(q.run()) << q.error();
    }
    const std::string dump =
        "SELECT group_concat(COALESCE(project_name, '-') || ':' || "
        "COALESCE(repo, '-') || ':' || COALESCE(branch, '-') || ':' || inferred || synced, ' ') "
        "FROM (SELECT * FROM heartbeat ORDER BY id)";
    common::Stmt mine(db->conn(), dump), theirs(ref->conn(), dump);
    ASSERT_EQ(mine.step(), SQLITE_ROW);
    ASSERT_EQ(theirs.step(), SQLITE_ROW);
    ASSERT_EQ(mine.text(0), theirs.text(0)) << "round " << round << ": " << rows;
  }
}

TEST_F(EventWriterTest, ResolvingAnEventsProject) {
  ScopedEnv h("HOME", tmp / "home/me");
  struct Case {
    const char* what;
    Event event;
    const char* name;
    std::string root;
    const char* branch;
  };
  const Case cases[] = {
      {"file in a repository", ev(T, tmp / "repo/src/main.c", tmp / "b"), "repo", tmp / "repo",
       "main"},
      {"HEAD means: ask the repository", ev(T, tmp / "repo/x", "", "s", "c", "HEAD"), "repo",
       tmp / "repo", "main"},
      {"head in any case", ev(T, tmp / "repo/x", "", "s", "c", "head"), "repo", tmp / "repo",
       "main"},
      {"the adapter's branch wins", ev(T, tmp / "repo/x", "", "s", "c", "feature"), "repo",
       tmp / "repo", "feature"},
      {"an existing directory is its own folder", ev(T, tmp / "b", ""), "ProjB", tmp / "b", ""},
      {"file outside projects: the agent's folder", ev(T, "/no/such/file.txt", tmp / "a"), "ProjA",
       tmp / "a", "branch-a"},
      {"relative entity is ignored", ev(T, "repo/x", tmp / "b"), "ProjB", tmp / "b", ""},
      {"plain folder: its name", ev(T, "", tmp / "scratch"), "scratch", tmp / "scratch", ""},
      {"file in the home directory", ev(T, tmp / "home/me/notes.txt", tmp / "home/me"), "", "", ""},
      {"home written loosely", ev(T, "", tmp.path() + "/home//me/"), "", "", ""},
      {"nothing at all", ev(T, "", ""), "", "", ""},
  };
  for (const Case& c : cases) {
    ProjectInfo p = resolveEventProject(c.event);
    EXPECT_EQ(p.Name, c.name) << c.what;
    EXPECT_EQ(p.Root, c.root) << c.what;
    EXPECT_EQ(p.Branch, c.branch) << c.what;
  }
}

int countCommit(void* commits) {
  ++*static_cast<int*>(commits);
  return 0;  // let it commit
}

TEST_F(EventWriterTest, BatchesOf500AndAFailedBatchIsRolledBack) {
  std::vector<Event> events;
  for (int i = 0; i < 1200; ++i) events.push_back(ev(T + i, "", tmp / "a"));
  int commits = 0;
  sqlite3_commit_hook(db->conn().get(), countCommit, &commits);
  EXPECT_EQ(insert(events), 1200);
  EXPECT_EQ(commits, 3);
  sqlite3_commit_hook(db->conn().get(), nullptr, nullptr);

  // The 1,101st event of a new read fails: the first two batches stay.
  std::string err;
  ASSERT_TRUE(
      db->conn().exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON heartbeat WHEN NEW.title = 'boom' "
                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
                      &err))
      << err;
  events.clear();
  for (int i = 0; i < 1200; ++i)
    events.push_back(ev(T + i, i == 1100 ? "boom" : "", tmp / "b", "s9"));
  EXPECT_EQ(InsertEvents(*db, events, &err), 1000);
  EXPECT_EQ(err, "refused by test");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM heartbeat WHERE session = 's9'"), 1000);
}

TEST_F(EventWriterTest, EventsMadeBatchByBatchWriteWhatTheListWrites) {
  // Events of differing shape (branch or none, prompt or edit, session), made
  // one at a time into the reused events of the batch before.
  // Enough of them for the log to be copied back on a second thread.
  std::vector<Event> events;
  for (int i = 0; events.size() < 8 * kEventBatch + 30; ++i)
    events.push_back(i % 7 == 0   ? ev(T + i, "", "", "s" + std::to_string(i % 3))
                     : i % 2 == 0 ? ev(T + i, tmp / "a/f.go", "", "s1", "opencode-db", "dev")
                                  : ev(T + i, tmp / "b/g.go", tmp / "b", "s2"));
  std::string err;
  int commits = 0;
  sqlite3_commit_hook(db->conn().get(), countCommit, &commits);
  EXPECT_EQ(InsertEvents(
                *db, events.size(), [&](size_t i, Event* e) { *e = events[i]; }, &err),
            static_cast<int>(events.size()));
  EXPECT_EQ(err, "");
  EXPECT_EQ(commits, 9);
  sqlite3_commit_hook(db->conn().get(), nullptr, nullptr);
  EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), 1000);  // the writer's own again

  std::ostringstream diag;
  auto listed = DB::OpenRWAt(tmp / "listed.db", diag, &err);
  ASSERT_NE(listed, nullptr) << err;
  ASSERT_EQ(InsertEvents(*listed, events, &err), static_cast<int>(events.size())) << err;
  auto rows = [](DB& d) {
    std::string all;
    common::Stmt q(d.conn(),
                   "SELECT id, ts, title, project, branch, project_name, repo, source, session, "
                   "inferred FROM heartbeat ORDER BY id");
    while (q.step() == SQLITE_ROW)
      for (int c = 0; c < 10; ++c) all += q.text(c) + (c == 9 ? "\n" : "|");
    return all;
  };
  EXPECT_EQ(rows(*db), rows(*listed));
}

TEST_F(EventWriterTest, LockedDatabaseFailsAndWritesNothing) {
  std::string err;
  common::Db other;
  ASSERT_TRUE(other.open(tmp / "vanto.db", SQLITE_OPEN_READWRITE, &err)) << err;
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE", &err)) << err;
  sqlite3_busy_timeout(db->conn().get(), 50);
  EXPECT_EQ(InsertEvents(*db, {ev(T, "", tmp / "a")}, &err), 0);
  EXPECT_NE(err.find("locked"), std::string::npos) << err;
  ASSERT_TRUE(other.exec("ROLLBACK", &err)) << err;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM heartbeat"), 0);
  EXPECT_EQ(insert({ev(T, "", tmp / "a")}), 1);  // and the next try goes through
}

TEST_F(EventWriterTest, SetRowProjectLeavesTheUploadStateAlone) {
  ASSERT_EQ(insert({ev(T, "", ""), ev(T + 1, "", "")}), 2);
  db->conn().exec("UPDATE heartbeat SET synced = 1");
  std::string err;
  ASSERT_TRUE(SetRowProject(*db, 1, "Name", "/root", &err)) << err;
  ASSERT_TRUE(SetRowProject(*db, 2, "", "", &err)) << err;
  Attribution a = attribution("id = 1");
  EXPECT_EQ(a.name, "Name");
  EXPECT_EQ(a.repo, "/root");
  EXPECT_EQ(a.synced, 1);
  a = attribution("id = 2");
  EXPECT_EQ(a.name, std::nullopt);
  EXPECT_EQ(a.repo, std::nullopt);
}

}  // namespace
}  // namespace cli::store
