// Every upload vanto-server acknowledged is in its SQLite file, once, however
// the server ends: killed with SIGKILL in the middle of sustained uploads, or
// stopped with SIGTERM. Uploads wait in the writer's queue and share its
// transactions; an answer must never go out before its transaction is
// committed.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "common/Sqlite.hpp"
#include "server/testing/HeartbeatRow.hpp"
#include "testing/Process.hpp"
#include "testing/ServerProcess.hpp"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

struct Ending {
  const char* name;
  int signal;
};

class Durability : public ::testing::TestWithParam<Ending> {};

TEST_P(Durability, EveryAcknowledgedRowIsStoredOnce) {
  vanto::testing::ServerProcess server({"--quiet"});
  ASSERT_TRUE(server.ok()) << server.error();
  vanto::testing::Browser browser(server.port());
  const std::string key =
      vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
  ASSERT_FALSE(key.empty()) << browser.page();

  constexpr int kClients = 8, kMaxBatches = 400, kRows = 100;
  std::mutex mu;
  std::set<std::pair<int, int64_t>> acknowledged;  // (client, row id)
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", server.port());
      client.set_read_timeout(30);
      const httplib::Headers headers = {{"Authorization", vanto::testing::basicAuth(key)},
                                        {"X-Device-Id", "device-" + std::to_string(c)}};
      for (int b = 0; b < kMaxBatches; ++b) {
        json rows = json::array();
        for (int i = 0; i < kRows; ++i)
          rows.push_back(vanto::testing::heartbeatRow(b * kRows + i + 1));
        auto res = client.Post("/api/v1/users/current/heartbeats.bulk", headers, rows.dump(),
                               "application/json");
        if (!res) return;  // the server is gone
        if (res->status != 202) continue;
        ++answered;
        std::lock_guard lock(mu);
        for (int i = 0; i < kRows; ++i) acknowledged.insert({c, b * kRows + i + 1});
      }
    });
  // Well inside the uploads: some answered, most still to come.
  EXPECT_TRUE(vanto::testing::eventually([&] { return answered >= 3 * kClients; }, 60s));
  std::optional<int> status = server.stop(GetParam().signal);
  for (auto& t : clients) t.join();
  if (GetParam().signal == SIGTERM)
    EXPECT_EQ(status, 0);
  else
    EXPECT_EQ(status, -SIGKILL);
  ASSERT_LT(answered, kClients * kMaxBatches) << "the uploads ended before the server did";

  // Opening the file replays its write-ahead log, as the next start would.
  common::Db db;
  std::string err;
  ASSERT_TRUE(db.open(server.dataDir() + "/vanto-server.sqlite3", SQLITE_OPEN_READWRITE, &err))
      << err;
  std::set<std::pair<int, int64_t>> stored;
  size_t rows = 0;
  common::Stmt q(db, "SELECT device, row_id FROM heartbeats");
  while (q.step() == SQLITE_ROW) {
    ++rows;
    stored.insert({std::stoi(q.text(0).substr(7)), q.int64(1)});
  }
  EXPECT_EQ(rows, stored.size()) << "a row stored twice";
  size_t missing = 0;
  for (const auto& row : acknowledged) missing += stored.count(row) == 0;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged rows";
}

INSTANTIATE_TEST_SUITE_P(Server, Durability,
                         ::testing::Values(Ending{"killed", SIGKILL}, Ending{"stopped", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
