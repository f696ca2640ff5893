#include "cli/store/Checkpointer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::TempDir;

int64_t autoCheckpointPages(common::Db& db) {
  common::Stmt q(db, "PRAGMA wal_autocheckpoint");
  return q.ok() && q.step() == SQLITE_ROW ? q.int64(0) : -1;
}

off_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(Checkpointer, CopiesTheLogBackOnItsOwnThreadThenGivesCheckpointsBack) {
  TempDir tmp;
  const std::string path = tmp / "c.db";
  common::Db db;
  std::string err;
  ASSERT_TRUE(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
  ASSERT_TRUE(common::enableWal(db, 5000, &err)) << err;
  ASSERT_TRUE(db.exec("PRAGMA wal_autocheckpoint=250; CREATE TABLE t (x BLOB)", &err)) << err;
  ASSERT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)", &err)) << err;
  const off_t before = fileSize(path);
  {
    Checkpointer checkpointer(db);
    // The writer's commits no longer checkpoint: 2 MB stay in the log.
    EXPECT_EQ(autoCheckpointPages(db), 0);
    ASSERT_TRUE(
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                "INSERT INTO t SELECT randomblob(4000) FROM n",
                &err))
        << err;
    EXPECT_EQ(fileSize(path), before);
    checkpointer.committed();
    // Until the thread has copied them into the database file.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileSize(path) < before + 2'000'000 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(fileSize(path), before + 2'000'000);
  }
  EXPECT_EQ(autoCheckpointPages(db), 250);
}

TEST(Checkpointer, LeavesOtherDatabasesAlone) {
  TempDir tmp;
  for (const std::string& path : {std::string(":memory:"), tmp / "rollback.db"}) {
    common::Db db;
    std::string err;
    ASSERT_TRUE(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
    ASSERT_TRUE(db.exec("PRAGMA wal_autocheckpoint=250; CREATE TABLE t (x)", &err)) << err;
    {
      Checkpointer checkpointer(db);
      EXPECT_EQ(autoCheckpointPages(db), 250) << path;
      ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)", &err)) << err;
      checkpointer.committed();
    }
    EXPECT_EQ(autoCheckpointPages(db), 250) << path;
  }
}

}  // namespace
}  // namespace cli::store
