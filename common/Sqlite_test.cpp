#include "common/Sqlite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/TempDir.hpp"

namespace common {
namespace {

TEST(Sqlite, BindsTextNullAndIntegersAndReadsThemBack) {
  vanto::testing::TempDir tmp;
  Db db;
  std::string err;
  ASSERT_TRUE(db.open(tmp / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
  ASSERT_TRUE(db.exec("CREATE TABLE t(a TEXT, b INTEGER);", &err)) << err;
  {
    Stmt ins(db, "INSERT INTO t(a, b) VALUES(?, ?);");
    ASSERT_TRUE(ins.ok()) << ins.error();
    EXPECT_TRUE(ins.bind(1, std::string_view("x\0y", 3)).bind(2, int64_t{1} << 40).run());
    ins.reset();
    EXPECT_TRUE(ins.bind(1, std::optional<std::string>{}).bind(2, 7).run());
  }
  Stmt q(db, "SELECT a, b FROM t ORDER BY rowid;");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.text(0), std::string("x\0y", 3));
  EXPECT_EQ(q.int64(1), int64_t{1} << 40);
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_FALSE(q.optText(0).has_value());
  EXPECT_EQ(q.step(), SQLITE_DONE);
}

TEST(Sqlite, FailuresCarryMessages) {
  vanto::testing::TempDir tmp;
  Db db;
  std::string err;
  EXPECT_FALSE(db.open(tmp / "missing.db", SQLITE_OPEN_READONLY, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(std::filesystem::exists(tmp / "missing.db"));

  ASSERT_TRUE(db.open(tmp / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
  Stmt bad(db, "SELECT nope FROM nowhere;");
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("no such table"), std::string::npos) << bad.error();
  EXPECT_FALSE(db.exec("CREATE TABLE", &err));
  EXPECT_FALSE(err.empty());
}

// A writer waits out another's transaction while it lasts less than the busy
// timeout, and gives up with "database is locked" once the timeout has passed.
TEST(Sqlite, BusyTimeoutWaitsForTheWriteLockThenGivesUp) {
  vanto::testing::TempDir tmp;
  std::string err;
  Db holder, waiter;
  for (Db* db : {&holder, &waiter})
    ASSERT_TRUE(db->open(tmp / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
  ASSERT_TRUE(holder.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(a)", &err)) << err;

  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE", &err)) << err;
  waiter.setBusyTimeout(60000);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.exec("INSERT INTO t VALUES (1); COMMIT");
  });
  EXPECT_TRUE(waiter.exec("INSERT INTO t VALUES (2)", &err)) << err;
  release.join();

  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE", &err)) << err;
  waiter.setBusyTimeout(150);
  EXPECT_EQ(waiter.busyTimeoutMs(), 150);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter.exec("INSERT INTO t VALUES (3)", &err));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_EQ(err, "database is locked");
  holder.exec("COMMIT");
}

}  // namespace
}  // namespace common
