// The real vanto-cli binary against a temporary HOME and data directory: exit
// codes, standard error and the rows, with a real second process holding the
// app's lock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/collector/Collector.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using std::chrono::seconds;
using vanto::testing::contents;
using vanto::testing::TempDir;

struct Result {
  std::optional<int> status;
  std::string out, err;
};

class CliBeat : public ::testing::Test {
 protected:
  std::string data() const { return tmp / "data"; }

  Result cli(std::vector<std::string> args,
             std::map<std::string, std::optional<std::string>> extraEnv = {}) {
    args.insert(args.begin(), std::string(VANTO_BIN_DIR) + "/vanto-cli");
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", tmp / "home"},
        {"ZARN_VANTO_DIR", data()},
        {"ZARN_VANTO_STANDALONE", std::nullopt},
        {"ZARN_VANTO_DEBUG", std::nullopt}};
    for (auto& [k, v] : extraEnv) env[k] = v;
    vanto::testing::Child child(args, env, tmp / "out", tmp / "err");
    Result r;
    r.status = child.wait(seconds(30));
    r.out = contents(tmp / "out");
    r.err = contents(tmp / "err");
    return r;
  }

  // The app, as far as the CLI can tell: another process holding the lock.
  std::unique_ptr<vanto::testing::Child> holdLock(const std::string& name) {
    std::string err;
    EXPECT_TRUE(common::makeDirs(data(), 0755, &err)) << err;
    auto holder = std::make_unique<vanto::testing::Child>(
        // --no-fork: flock itself becomes the sleeper, so killing it frees the lock.
        std::vector<std::string>{"/usr/bin/flock", "--no-fork", "--exclusive", data() + "/" + name,
                                 "sleep", "120"},
        std::map<std::string, std::optional<std::string>>{}, tmp / "lock.out", tmp / "lock.err");
    EXPECT_TRUE(vanto::testing::eventually([&] {
      return cli::collector::lockHeld(data() + "/" + name);
    })) << contents(tmp / "lock.err");
    return holder;
  }

  std::vector<std::string> rows() {
    std::string err;
    common::Db db;
    if (!db.open(data() + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return {};
    common::Stmt q(db,
                   "SELECT title || '|' || coalesce(project, '') || '|' || coalesce("
                   "project_name, '') FROM heartbeat ORDER BY id");
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) out.push_back(q.text(0));
    return out;
  }

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(common::makeDirs(tmp / "home", 0755, &err));
    ASSERT_TRUE(common::makeDirs(tmp / "work/app", 0755, &err));
    ASSERT_TRUE(common::makeDirs(tmp / "work/lib", 0755, &err));
  }

  TempDir tmp;
};

TEST_F(CliBeat, NothingRecordedWhileTheAppIsStopped) {
  ::umask(022);
  for (auto standalone : {std::optional<std::string>(), std::optional<std::string>("true")}) {
    Result r = cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/app"},
                   {{"ZARN_VANTO_STANDALONE", standalone}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  EXPECT_FALSE(common::pathExists(data() + "/vanto.db"));
  for (const char* lock : {"/daemon.lock", "/agent.lock"}) {
    struct stat st {};
    ASSERT_EQ(::stat((data() + lock).c_str(), &st), 0) << lock;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  Result r = cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/app"},
                 {{"ZARN_VANTO_STANDALONE", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(CliBeat, RecordsWhileAnotherProcessHoldsTheLock) {
  for (const char* lock : {"daemon.lock", "agent.lock"}) {
    auto app = holdLock(lock);
    Result r = cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/app", "--entity",
                    tmp / "work/app/main.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    // Same folder within the minute: nothing; a new folder: at once; --force: always.
    EXPECT_EQ(cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/app"}).status, 0);
    EXPECT_EQ(
        cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/lib", "--time", "100"})
            .status,
        0);
    EXPECT_EQ(cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/lib", "--force",
                   "--time", "200"})
                  .status,
              0);
    EXPECT_EQ(rows(),
              (std::vector<std::string>{tmp / "work/app/main.c|" + tmp / "work/app|app",
                                        "|" + tmp / "work/lib|lib", "|" + tmp / "work/lib|lib"}))
        << lock;
    ASSERT_EQ(::unlink((data() + "/vanto.db").c_str()), 0);
    ::unlink((data() + "/vanto.db-wal").c_str());
    ::unlink((data() + "/vanto.db-shm").c_str());
    ASSERT_EQ(std::system(("rm -rf '" + data() + "/state'").c_str()), 0);
  }
}

TEST_F(CliBeat, BadInputFailsWithThePrefix) {
  Result r = cli({"beat", "--project-folder", "/p"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "beat: --tool is required\n");

  r = cli({"beat", "--tool", "claude", "--time", "noon"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.err.rfind(
          "beat: invalid value \"noon\" for --time: not a whole number\nusage: vanto-cli beat", 0),
      0u)
      << r.err;

  r = cli({"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "unknown argument \"frobnicate\" (try --help)\n");

  r = cli({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("vanto-cli — records what AI agents and the shell do", 0), 0u);

  // A file where the data directory should be: nothing is written over it.
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "datafile", "keep", 0644, &err));
  r = cli({"beat", "--tool", "claude"},
          {{"ZARN_VANTO_DIR", tmp / "datafile"}, {"ZARN_VANTO_STANDALONE", "1"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "beat: mkdir " + tmp / "datafile" + ": Not a directory\n");
  EXPECT_EQ(contents(tmp / "datafile"), "keep");
}

TEST_F(CliBeat, LockedDatabaseFailsAndLeavesTheRateFileForTheNextTry) {
  auto app = holdLock("daemon.lock");
  ASSERT_EQ(cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/app"}).status, 0);
  std::string err;
  {
    // Another writer holds the database past the CLI's busy timeout (5 s).
    common::Db writer;
    ASSERT_TRUE(writer.open(data() + "/vanto.db", SQLITE_OPEN_READWRITE, &err)) << err;
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE", &err)) << err;
    Result r = cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/lib"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "beat: database is locked\n");
    ASSERT_TRUE(writer.exec("ROLLBACK", &err)) << err;
  }
  EXPECT_EQ(rows().size(), 1u);
  // The folder was not marked as sent, so the next event records it.
  Result r = cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(CliBeat, TodayPrintsTheTotalOrFails) {
  Result r = cli({"today"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "today: unable to open database file\n");
  EXPECT_FALSE(common::pathExists(data() + "/vanto.db"));

  ASSERT_EQ(cli({"beat", "--tool", "claude", "--project-folder", tmp / "work/app"},
                {{"ZARN_VANTO_STANDALONE", "1"}})
                .status,
            0);
  r = cli({"--today"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 secs\n");  // one event is a moment, not a stretch of time
  EXPECT_EQ(r.err, "");
}

}  // namespace
