#include "server/PageLimit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "server/PostgresStorage.hpp"
#include "server/testing/Backends.hpp"
#include "testing/ServerProcess.hpp"

namespace server {
namespace {

using namespace std::chrono_literals;

TEST(PageLimit, BuildsAFewAndLetsAFewWait) {
  PageLimit limit(2, 0, 0ms);
  auto a = limit.enter(), b = limit.enter();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(limit.enter()) << "both places are taken and none may wait";
  a.reset();
  EXPECT_TRUE(limit.enter()) << "a place given back is free again";

  // A page that waits gets the place the one before it gives back.
  PageLimit one(1, 1, 60s);
  auto held = one.enter();
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = one.enter().has_value(); });
  EXPECT_TRUE(vanto::testing::eventually([&] { return one.waiting() == 1; }));
  EXPECT_FALSE(one.enter()) << "one waits already, and one may";
  held.reset();
  waiter.join();
  EXPECT_TRUE(got);

  // One that waits longer than its patience is refused.
  PageLimit impatient(1, 1, 20ms);
  auto taken = impatient.enter();
  EXPECT_FALSE(impatient.enter());
}

// Pages whose rows cannot be read yet (a lock the test holds on the rows'
// table) pile up; only a few of them hold the store's connections, the API
// still answers another account at once, and every page ends with its report
// or a 503 to come back later.
TEST(PageLimit, TheApiIsAnsweredWhilePagesAreStuck) {
  vanto::testing::TempDir dir;
  std::string err;
  std::string database =
      vanto::testing::freshDatabase(vanto::testing::Backend::postgres, dir, &err);
  ASSERT_FALSE(database.empty()) << err;
  vanto::testing::ServerProcess server({"--quiet", "--database", database});
  ASSERT_TRUE(server.ok()) << server.error();
  vanto::testing::Browser ada(server.port()), bob(server.port());
  ASSERT_FALSE(
      vanto::testing::signUpWithKey(ada, "ada@example.com", "correct horse battery").empty());
  std::string bobKey =
      vanto::testing::signUpWithKey(bob, "bob@example.com", "correct horse battery");
  ASSERT_FALSE(bobKey.empty());

  PGconn* lock = PQconnectdb(database.c_str());
  auto sql = [&](const char* q) {
    PGresult* r = PQexec(lock, q);
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "";
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok ? v : "failed";
  };
  // A connection the server opens prepares an INSERT into the locked table,
  // which would wait too: the pool is filled before the lock is taken, with
  // enough idle connections for every page worker's session look-up (eight
  // at most) and the API's.
  const int warm = std::min(PostgresStorage::kMaxConnections, 10);
  std::string rows = "[";
  for (int i = 0; i < 200; ++i)
    rows += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) +
            ",\"time\":1700000000,\"duration_ms\":1000,\"counted\":true,"
            "\"agent_active\":false,\"entity\":\"Code\",\"type\":\"app\",\"app_id\":\"c\","
            "\"title\":\"t\",\"site\":\"\",\"site_url\":\"\",\"tool\":\"\",\"project\":\"p\","
            "\"repo\":\"\",\"branch\":\"\"}";
  rows += "]";
  auto poolFull = [&] {
    std::string full = "SELECT count(*) >= " + std::to_string(warm) +
                       " FROM pg_stat_activity"
                       " WHERE datname = current_database() AND pid <> pg_backend_pid()";
    return sql(full.c_str()) == "t";
  };
  for (int round = 0; round < 50 && !poolFull(); ++round) {
    std::vector<std::thread> uploads;
    for (int i = 0; i < 24; ++i)
      uploads.emplace_back([&, i] {
        httplib::Client c("127.0.0.1", server.port());
        c.Post("/api/v1/users/current/heartbeats.bulk",
               {{"Authorization", vanto::testing::basicAuth(bobKey)},
                {"X-Device-Id", "d" + std::to_string(round * 24 + i)}},
               rows, "application/json");
      });
    for (std::thread& t : uploads) t.join();
  }
  ASSERT_TRUE(poolFull()) << "the server never held that many connections";
  ASSERT_NE(sql("BEGIN; LOCK TABLE heartbeats IN ACCESS EXCLUSIVE MODE"), "failed");

  // More pages than the server has workers for.
  constexpr int kPages = 32;
  std::string cookies;
  for (const auto& [name, value] : ada.cookies) cookies += name + "=" + value + "; ";
  std::vector<int> status(kPages, 0);
  std::vector<std::thread> pages;
  for (int i = 0; i < kPages; ++i)
    pages.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", server.port());
      c.set_read_timeout(120, 0);
      auto res = c.Get("/dashboard?view=range", {{"Cookie", cookies}});
      status[i] = res ? res->status : -1;
      if (res && res->status == 503) EXPECT_EQ(res->get_header_value("Retry-After"), "5");
    });
  auto stuck = [&] {
    return std::atoi(sql("SELECT count(*) FROM pg_locks WHERE NOT granted"
                         " AND relation = 'heartbeats'::regclass")
                         .c_str());
  };
  ASSERT_TRUE(vanto::testing::eventually([&] { return stuck() > 0; }, 60s))
      << "no page reached the rows";

  httplib::Client api("127.0.0.1", server.port());
  api.set_read_timeout(30, 0);
  auto asked = std::chrono::steady_clock::now();
  auto me =
      api.Get("/api/v1/users/current", {{"Authorization", vanto::testing::basicAuth(bobKey)}});
  auto waited = std::chrono::steady_clock::now() - asked;
  int early = 0;
  for (int i = 0; i < kPages; ++i) early += status[i] != 0;
  // However many pages are asked for, a few at a time hold the store.
  EXPECT_LE(stuck(), 4);
  sql("ROLLBACK");
  EXPECT_TRUE(me) << "the API got no answer while the pages were stuck; " << early
                  << " pages were answered";
  if (me) EXPECT_EQ(me->status, 200);
  EXPECT_LT(waited, 10s);

  for (std::thread& t : pages) t.join();
  PQfinish(lock);
  int built = 0;
  for (int s : status) {
    EXPECT_TRUE(s == 200 || s == 503) << s;
    built += s == 200;
  }
  EXPECT_GE(built, 1);
}

}  // namespace
}  // namespace server
