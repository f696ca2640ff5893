// SQLite's write-ahead log behind the store: copied into the database file
// while the server runs and at its end, kept near its limit under many
// writers, and cut to nothing once they pause.

#include "server/SqliteLog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "server/SqliteStorage.hpp"
#include "server/testing/HeartbeatRow.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace server {
namespace {

using json = nlohmann::json;
using vanto::testing::heartbeatRow;

Batch batchOf(const json& rows) {
  Batch b;
  for (const auto& r : rows) checkRow(r, &b);
  return b;
}

// Uploads append to SQLite's log; the store's own thread copies it into the
// database file while the server runs, and the last of it when the store closes.
TEST(SqliteLog, CopiedIntoTheFileWhileRunningAndAtTheEnd) {
  vanto::testing::TempDir dir;
  const std::string path = dir / "vanto-server.db";
  namespace fs = std::filesystem;
  auto store = std::make_unique<SqliteStorage>();
  std::string err;
  ASSERT_TRUE(store->open(path, &err)) << err;
  int64_t id = 0;
  ASSERT_EQ(store->createUser("a@example.com", "", &id), Outcome::ok);
  ASSERT_TRUE(store->addKey(id, "k", "k", 1));
  const auto emptyFile = fs::file_size(path);
  json rows = json::array();
  for (int i = 1; i <= 500; ++i) rows.push_back(heartbeatRow(i));
  Ingested got;
  ASSERT_TRUE(store->ingest(*store->callerByKey("k"), "dev", batchOf(rows), &got, &err)) << err;
  ASSERT_EQ(got.accepted, 500);
  EXPECT_TRUE(vanto::testing::eventually([&] { return fs::file_size(path) > emptyFile; }));
  store.reset();
  EXPECT_FALSE(fs::exists(path + "-wal"));
}

// Many writers at once never let the log outgrow its limit by more than
// one transaction, and once they pause it is cut to nothing. A limit of
// 1 MB stands for the real 64 MB.
TEST(SqliteLog, StaysNearItsLimitUnderManyWritersAndGoesWhenTheyPause) {
  vanto::testing::TempDir dir;
  const std::string path = dir / "vanto-server.db";
  constexpr int64_t kLimit = 1 << 20;
  SqliteStorage store;
  std::string err;
  ASSERT_TRUE(store.open(path, &err, kLimit)) << err;
  int64_t id = 0;
  ASSERT_EQ(store.createUser("a@example.com", "", &id), Outcome::ok);
  ASSERT_TRUE(store.addKey(id, "k", "k", 1));
  const Caller caller = *store.callerByKey("k");
  constexpr int kWriters = 8, kBatches = 30, kRows = 500;
  std::vector<Batch> batches;
  for (int w = 0; w < kWriters; ++w)
    for (int b = 0; b < kBatches; ++b) {
      json rows = json::array();
      for (int i = 0; i < kRows; ++i)
        rows.push_back(heartbeatRow((w * kBatches + b) * kRows + i + 1));
      batches.push_back(batchOf(rows));
    }
  namespace fs = std::filesystem;
  auto logSize = [&] {
    std::error_code ec;
    auto size = fs::file_size(path + "-wal", ec);
    return ec ? 0 : static_cast<int64_t>(size);
  };
  std::atomic<bool> writing{true};
  std::atomic<int64_t> largest{0};
  std::thread watcher([&] {
    while (writing) {
      largest = std::max<int64_t>(largest, logSize());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int b = 0; b < kBatches; ++b) {
        Ingested got;
        std::string e;
        if (!store.ingest(caller, "dev", batches[w * kBatches + b], &got, &e)) ++failures;
      }
    });
  for (auto& t : writers) t.join();
  writing = false;
  watcher.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(store.rows(id, 0, 2e9)->size(), size_t{kWriters * kBatches * kRows});
  // One transaction holds at most SqliteWriter::kGroupRows rows: a few MB here.
  EXPECT_LT(largest, kLimit + 8 * kLimit) << "the log outgrew its limit";
  EXPECT_TRUE(vanto::testing::eventually([&] { return logSize() == 0; }))
      << "still " << logSize() << " bytes of log after the writers stopped";
}

}  // namespace
}  // namespace server
