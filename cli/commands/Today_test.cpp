// `today` run in-process against a temporary data directory.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/Registry.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/Today.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

using testing::Outcome;

Outcome run(const Args& args) {
  return testing::runCommand(Dispatch, args);
}

TEST(TodayCommand, PrintsTheTotal) {
  TempDir tmp;
  ScopedEnv dir("ZARN_VANTO_DIR", tmp.path());
  std::string err;
  std::ostringstream diag;
  int64_t ms = 0;
  {
    auto db = store::DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    // About 12 minutes of project work that ended a minute ago (less just after midnight).
    auto now = std::chrono::system_clock::now();
    auto start = std::max(now - std::chrono::minutes(13), store::LocalMidnight(now));
    int64_t ts = std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
    ms = std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() - 60'000, 0);
    common::Stmt q(db->conn(),
                   "INSERT INTO heartbeat(ts, active, app, duration_ms, counted, project_name)"
                   " VALUES(?, 1, 'Terminal', ?, 1, 'Acme')");
    q.bind(1, ts).bind(2, ms);
    ASSERT_TRUE(q.run()) << q.error();
  }
  for (Args args : {Args{"today"}, Args{"--today"}, Args{"today", "x"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, store::HumanDuration(ms / 1000) + "\n");  // "12 mins" but near midnight
    EXPECT_EQ(r.err, "");
  }
}

TEST(TodayCommand, FailsWithThePrefixAndCreatesNoDatabase) {
  TempDir tmp;
  ScopedEnv dir("ZARN_VANTO_DIR", tmp / "data");
  Outcome r = run({"today"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("today: ", 0), 0u) << r.err;
  EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db"));

  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "file", "", 0644, &err));
  ScopedEnv bad("ZARN_VANTO_DIR", tmp / "file/data");
  r = run({"--today"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("today: mkdir"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cli
