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

int64_t count(const Db& db, const char* sql) {
  Stmt q(db, sql);
  return q.step() == SQLITE_ROW ? q.int64(0) : -1;
}

// Whatever way a write ends, the connection is left outside any transaction:
// committed, rolled back when the guard goes away, rolled back when COMMIT
// fails (here on a deferred foreign key), and nothing begun when the write
// lock cannot be had.
TEST(Sqlite, TransactionCommitsOrLeavesNothingBehind) {
  vanto::testing::TempDir tmp;
  std::string err;
  Db db, other;
  for (Db* d : {&db, &other})
    ASSERT_TRUE(d->open(tmp / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
  ASSERT_TRUE(
      db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"
              "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
              "CREATE TABLE child(p INTEGER REFERENCES parent(id)"
              " DEFERRABLE INITIALLY DEFERRED);",
              &err))
      << err;
  {
    Transaction tx(db);
    ASSERT_TRUE(tx.begin(&err)) << err;
    ASSERT_TRUE(db.exec("INSERT INTO parent VALUES (1)"));
    EXPECT_TRUE(tx.commit(&err)) << err;
    EXPECT_FALSE(tx.isOpen());
  }
  {
    Transaction tx(db);
    ASSERT_TRUE(tx.begin(&err)) << err;
    ASSERT_TRUE(db.exec("INSERT INTO parent VALUES (2)"));
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM parent"), 1) << "left early: rolled back";
  {
    Transaction tx(db);
    ASSERT_TRUE(tx.begin(&err)) << err;
    ASSERT_TRUE(db.exec("INSERT INTO parent VALUES (3); INSERT INTO child VALUES (99)"));
    EXPECT_FALSE(tx.commit(&err));
    EXPECT_NE(err.find("FOREIGN KEY"), std::string::npos) << err;
    EXPECT_FALSE(tx.isOpen());
    EXPECT_TRUE(sqlite3_get_autocommit(db.get())) << "the failed COMMIT was rolled back";
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM parent"), 1);
  EXPECT_EQ(count(db, "SELECT count(*) FROM child"), 0);

  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE", &err)) << err;
  db.setBusyTimeout(50);
  {
    Transaction tx(db);
    EXPECT_FALSE(tx.begin(&err));
    EXPECT_EQ(err, "database is locked");
    EXPECT_FALSE(tx.isOpen());
    EXPECT_FALSE(tx.commit(&err));
  }
  ASSERT_TRUE(other.exec("INSERT INTO parent VALUES (4); COMMIT", &err)) << err;
  EXPECT_EQ(count(db, "SELECT count(*) FROM parent"), 2) << "the other's write stands";
}

TEST(Sqlite, ColumnNamesInTableOrderAndOnlyForAPlainTableName) {
  vanto::testing::TempDir tmp;
  std::string err;
  Db db;
  ASSERT_TRUE(db.open(tmp / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
  ASSERT_TRUE(db.exec("CREATE TABLE t_1(b TEXT, a INTEGER, Inferred INTEGER)", &err)) << err;
  EXPECT_EQ(columnNames(db, "t_1"), (std::vector<std::string>{"b", "a", "Inferred"}));
  EXPECT_TRUE(hasColumn(db, "t_1", "Inferred"));
  EXPECT_FALSE(hasColumn(db, "t_1", "inferred"));
  EXPECT_FALSE(hasColumn(db, "t_1", "c"));
  EXPECT_TRUE(columnNames(db, "missing").empty());
  for (const char* odd : {"", "t_1); DROP TABLE t_1; --", "t_1)", "\"t_1\""})
    EXPECT_TRUE(columnNames(db, odd).empty()) << odd;
  EXPECT_EQ(columnNames(db, "t_1").size(), 3u);
  Db closed;
  EXPECT_FALSE(hasColumn(closed, "t_1", "a"));
}

}  // namespace
}  // namespace common
