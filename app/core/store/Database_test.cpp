#include "app/core/store/Database.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "app/core/Log.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

std::vector<std::string> columns(const common::Db& db) {
  std::vector<std::string> names;
  common::Stmt q(db, "PRAGMA table_info(heartbeat);");
  while (q.step() == SQLITE_ROW) names.push_back(q.text(1));
  return names;
}

std::vector<std::string> schemaObjects(const common::Db& db) {
  std::vector<std::string> names;
  common::Stmt q(db, "SELECT name FROM sqlite_master ORDER BY name;");
  while (q.step() == SQLITE_ROW) names.push_back(q.text(0));
  return names;
}

int64_t scalar(const common::Db& db, const std::string& sql) {
  common::Stmt q(db, sql);
  EXPECT_TRUE(q.ok()) << q.error();
  return q.step() == SQLITE_ROW ? q.int64(0) : -1;
}

const std::vector<std::string> kAllColumns = {
    "id",     "ts",           "active", "idle_seconds", "app",         "app_id",  "title",
    "site",   "site_url",     "tool",   "project",      "duration_ms", "counted", "agent_active",
    "branch", "project_name", "repo",   "synced",       "source",      "session", "inferred"};

TEST(Database, FreshDatabaseHasTheWholeSchemaInTableOrder) {
  TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp / "data", tmp / "data/vanto.db"));
  EXPECT_EQ(columns(db.db()), kAllColumns);
  auto objects = schemaObjects(db.db());
  for (const char* name : {"heartbeat", "idx_heartbeat_event", "idx_heartbeat_synced",
                           "idx_heartbeat_ts", "meta", "untracked_day"})
    EXPECT_NE(std::find(objects.begin(), objects.end(), name), objects.end()) << name;
  common::Stmt mode(db.db(), "PRAGMA journal_mode;");
  ASSERT_EQ(mode.step(), SQLITE_ROW);
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_TRUE(db.columnExists("inferred"));
  EXPECT_FALSE(db.columnExists("Inferred"));
}

TEST(Database, PreCountedRowsCountExactlyWhenActiveAndOnlyOnce) {
  TempDir tmp;
  std::string path = tmp / "vanto.db";
  {
    common::Db old;
    std::string err;
    ASSERT_TRUE(old.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
    ASSERT_TRUE(old.exec(
        "CREATE TABLE heartbeat (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
        " active INTEGER NOT NULL, idle_seconds INTEGER NOT NULL DEFAULT 0, app TEXT,"
        " app_id TEXT, title TEXT);"
        "INSERT INTO heartbeat(ts, active) VALUES (100, 1), (200, 0), (300, 1);",
        &err))
        << err;
  }
  {
    Database db;
    ASSERT_TRUE(db.dbOpen(tmp.path(), path));
    EXPECT_EQ(scalar(db.db(), "SELECT COUNT(*) FROM heartbeat WHERE counted = active;"), 3);
    EXPECT_EQ(scalar(db.db(), "SELECT SUM(counted) FROM heartbeat;"), 2);
    // A later rule counts an idle row; reopening must not undo it.
    ASSERT_TRUE(db.db().exec("UPDATE heartbeat SET counted = 1 WHERE ts = 200;"));
  }
  Database again;
  ASSERT_TRUE(again.dbOpen(tmp.path(), path));
  EXPECT_EQ(scalar(again.db(), "SELECT SUM(counted) FROM heartbeat;"), 3);
  EXPECT_EQ(columns(again.db()),
            (std::vector<std::string>{
                "id",       "ts",      "active",       "idle_seconds", "app",     "app_id",
                "title",    "tool",    "project",      "duration_ms",  "counted", "site",
                "site_url", "branch",  "agent_active", "project_name", "repo",    "synced",
                "source",   "session", "inferred"}));
}

TEST(Database, EventIndexDeduplicatesCliEventsButNotSamplerRows) {
  TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp.path(), tmp / "vanto.db"));
  auto insert = [&](const char* source, const char* session, const char* title) {
    common::Stmt q(db.db(),
                   "INSERT OR IGNORE INTO heartbeat(ts, active, title, source, session)"
                   " VALUES(1000, 1, ?, ?, ?);");
    q.bind(1, title);
    source ? q.bind(2, source) : q.bind(2, std::nullopt);
    session ? q.bind(3, session) : q.bind(3, std::nullopt);
    EXPECT_TRUE(q.run()) << q.error();
  };
  insert("claude-transcript", "s1", "/src/a.cpp");
  insert("claude-transcript", "s1", "/src/a.cpp");  // same event again
  insert("claude-transcript", "s2", "/src/a.cpp");  // another session
  insert(nullptr, nullptr, "Terminal");
  insert(nullptr, nullptr, "Terminal");
  EXPECT_EQ(scalar(db.db(), "SELECT COUNT(*) FROM heartbeat WHERE source IS NOT NULL;"), 2);
  EXPECT_EQ(scalar(db.db(), "SELECT COUNT(*) FROM heartbeat WHERE source IS NULL;"), 2);
}

TEST(Database, MetaKeys) {
  TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp.path(), tmp / "vanto.db"));
  EXPECT_FALSE(db.dbGetMeta("pid").has_value());
  db.dbSetMeta("pid", "12");
  db.dbSetMeta("pid", "34");
  EXPECT_EQ(db.dbGetMeta("pid"), "34");
  EXPECT_EQ(scalar(db.db(), "SELECT COUNT(*) FROM meta;"), 1);
  ASSERT_TRUE(db.db().exec("DROP TABLE meta;"));
  EXPECT_FALSE(db.dbGetMeta("pid").has_value()) << "a failed prepare gives none";
  db.dbSetMeta("pid", "56");  // must not crash
}

// The lines `run` logs, each behind the time stamp of second 0.
std::string logOf(const TempDir& tmp, const std::function<void()>& run) {
  testing::MemorySettingsStore settings;
  settings.setValue("logToFile", false);
  std::string logged = tmp / "stderr";
  int fd = ::open(logged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    Logger logger(
        tmp / "vanto.log", settings, [] { return int64_t{0}; }, fd);
    installLogger(&logger);
    run();
    installLogger(nullptr);
  }
  ::close(fd);
  std::string text, err;
  EXPECT_TRUE(common::readFile(logged, &text, &err)) << err;
  return text;
}

TEST(Database, UnopenableFileLogsAndFails) {
  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "notadir", "", 0644, &err));
  const std::string text = logOf(tmp, [&] {
    Database db;
    EXPECT_FALSE(db.dbOpen(tmp / "notadir", tmp / "notadir/vanto.db"));
  });
  EXPECT_EQ(text,
            "1970-01-01 00:00:00 +0000 error: cannot open db " + (tmp / "notadir/vanto.db") + "\n");
}

// Without the write lock the schema steps would run one by one, outside the
// transaction that keeps a CLI bringing the same schema up to date out of
// the way; the open fails instead and says why.
TEST(Database, SchemaWithoutTheWriteLockFailsTheOpen) {
  TempDir tmp;
  const std::string path = tmp / "vanto.db";
  std::string err;
  common::Db holder;
  ASSERT_TRUE(holder.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
  ASSERT_TRUE(
      holder.exec("PRAGMA journal_mode=WAL;"
                  "CREATE TABLE heartbeat (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                  " ts INTEGER NOT NULL, active INTEGER NOT NULL);"
                  "BEGIN IMMEDIATE;",
                  &err))
      << err;
  const std::string text = logOf(tmp, [&] {
    Database db;
    EXPECT_FALSE(db.dbOpen(tmp.path(), path));
  });
  EXPECT_EQ(text, "1970-01-01 00:00:00 +0000 error: cannot update the schema of db " + path +
                      ": database is locked\n");
  ASSERT_TRUE(holder.exec("COMMIT;", &err)) << err;
  EXPECT_EQ(columns(holder), (std::vector<std::string>{"id", "ts", "active"}));
}

// A schema step that fails fails the open, says why, and leaves the file as
// it found it: the steps before it are rolled back with it.
TEST(Database, FailedSchemaStepFailsTheOpenAndChangesNothing) {
  struct Case {
    const char* what;
    const char* before;
    const char* error;
  } cases[] = {
      {"CLI events written twice before the unique index existed",
       "CREATE TABLE heartbeat (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
       " active INTEGER NOT NULL, title TEXT, source TEXT, session TEXT);"
       "INSERT INTO heartbeat(ts, active, title, source, session) VALUES"
       " (100, 1, '/a.cpp', 'cli', 's1'), (100, 1, '/a.cpp', 'cli', 's1');",
       "UNIQUE constraint failed: heartbeat.source, heartbeat.session, heartbeat.ts, "
       "heartbeat.title"},
      {"heartbeat is a view",
       "CREATE TABLE rows (id INTEGER, ts INTEGER, active INTEGER);"
       "CREATE VIEW heartbeat AS SELECT * FROM rows;",
       "views may not be indexed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string path = tmp / "vanto.db";
    std::string err;
    std::vector<std::string> objectsBefore, columnsBefore;
    {
      common::Db old;
      ASSERT_TRUE(old.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) << err;
      ASSERT_TRUE(old.exec(c.before, &err)) << err;
      objectsBefore = schemaObjects(old);
      columnsBefore = columns(old);
    }
    const std::string text = logOf(tmp, [&] {
      Database db;
      EXPECT_FALSE(db.dbOpen(tmp.path(), path));
    });
    EXPECT_EQ(text, "1970-01-01 00:00:00 +0000 error: cannot update the schema of db " + path +
                        ": " + c.error + "\n");
    common::Db after;
    ASSERT_TRUE(after.open(path, SQLITE_OPEN_READONLY, &err)) << err;
    EXPECT_EQ(schemaObjects(after), objectsBefore);
    EXPECT_EQ(columns(after), columnsBefore);
  }
}

TEST(Database, CreatesAMissingDataDirectory) {
  TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp / "a/b", tmp / "a/b/vanto.db"));
  EXPECT_TRUE(common::isRegularFile(tmp / "a/b/vanto.db"));
}

}  // namespace
}  // namespace app
