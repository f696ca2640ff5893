// vanto-server while its PostgreSQL goes away and comes back: a good key is
// never told it is unknown, a signed-in visitor is never sent to log in, and
// no page or total stands in for the data it could not read. The programs
// take a 401 as "change the key" and stop uploading for good, so a database
// restart must look like what it is: try again later.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "server/testing/HeartbeatRow.hpp"
#include "testing/Process.hpp"
#include "testing/ServerOnPostgres.hpp"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// An hour ago, or the start of today when today is younger, so rows stay in today.
double recent() {
  auto now = static_cast<double>(std::time(nullptr));
  return std::max(now - 3600, now - std::fmod(now, 86400));
}

struct Answer {
  std::string what;  // the kind of request
  int status = 0;    // 0: no answer at all
  bool retryAfter = false;
  std::string body;
};

class Outage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.ok()) << site.error();
    key = site.key();
    session = site.session();
    // Two seconds of work today, so that an honest today is never 0.
    Answer first = upload(0, json{vanto::testing::heartbeatRow(1, recent())});
    ASSERT_EQ(first.status, 202) << first.body;
  }

  // One request of kind `n % 4`, answered or not.
  Answer request(httplib::Client& c, int thread, int n) {
    const httplib::Headers api = {{"Authorization", vanto::testing::basicAuth(key)},
                                  {"X-Device-Id", "device-" + std::to_string(thread)}};
    switch (n % 4) {
      case 0:
        return answer("account", c.Get("/api/v1/users/current", api));
      case 1:
        return answer("today", c.Get("/api/v1/users/current/statusbar/today?timezone=UTC", api));
      case 2:
        return answer("dashboard", c.Get("/dashboard", {{"Cookie", session}}));
      default: {
        // Rows of their own per thread and request, so each one acknowledged
        // can be found; long ago, so that today stays what it was.
        json rows = json::array();
        for (int i = 0; i < 5; ++i)
          rows.push_back(vanto::testing::heartbeatRow(rowId(thread, n, i), 1600000000.0 + n));
        return answer("upload", c.Post("/api/v1/users/current/heartbeats.bulk", api, rows.dump(),
                                       "application/json"));
      }
    }
  }
  static int64_t rowId(int thread, int n, int i) { return (thread + 1) * 1'000'000 + n * 10 + i; }

  Answer upload(int thread, const json& rows) {
    httplib::Client c("127.0.0.1", site.port());
    return answer("upload", c.Post("/api/v1/users/current/heartbeats.bulk",
                                   {{"Authorization", vanto::testing::basicAuth(key)},
                                    {"X-Device-Id", "device-" + std::to_string(thread)}},
                                   rows.dump(), "application/json"));
  }

  static Answer answer(const std::string& what, const httplib::Result& res) {
    if (!res) return {what};
    return {what, res->status, res->has_header("Retry-After"), res->body};
  }

  // What a database that merely went away must never cause.
  static std::string wrong(const Answer& a) {
    if (a.status == 0) return "no answer";
    if (a.status == 401 || a.status == 303) return "sent away as unknown";
    if (a.status == 503) return a.retryAfter ? "" : "503 without Retry-After";
    if (a.what == "today") {
      json data = json::parse(a.body, nullptr, false)["data"];
      if (a.status != 200 || data["all"]["total_seconds"] != 2) return "today of " + a.body;
    }
    if (a.what == "dashboard" &&
        (a.status != 200 || a.body.find("id=\"work\">2 secs<") == std::string::npos))
      return "a dashboard without the day's work";
    if (a.what == "upload" && a.status != 202) return "upload answered";
    if (a.what == "account" && a.status != 200) return "account answered";
    return "";
  }

  vanto::testing::ServerOnPostgres site{{"--quiet"}};
  vanto::testing::PostgresServer& pg = site.pg;
  std::string key, session;
};

TEST_F(Outage, TheDatabaseStoppedAndStartedUnderLoad) {
  constexpr int kThreads = 4, kMaxRequests = 4000;
  std::atomic<bool> done{false};
  std::atomic<int> sent{0}, unavailable{0};
  std::atomic<int> okSinceRestart{-1};  // -1 until the database is back
  std::mutex mu;
  std::vector<Answer> wrongs;
  std::set<int64_t> acknowledged;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", site.port());
      c.set_read_timeout(30);
      for (int n = 0; !done && sent < kMaxRequests; ++n) {
        ++sent;
        Answer a = request(c, t, n);
        if (a.status == 503) ++unavailable;
        if (!wrong(a).empty()) {
          std::lock_guard lock(mu);
          wrongs.push_back(a);
        } else if (a.status != 503 && okSinceRestart >= 0) {
          ++okSinceRestart;
        }
        if (a.what == "upload" && a.status == 202) {
          std::lock_guard lock(mu);
          for (int i = 0; i < 5; ++i) acknowledged.insert(rowId(t, n, i));
        }
      }
    });
  EXPECT_TRUE(vanto::testing::eventually([&] { return sent > 40; }, 60s)) << "the load never ran";
  ASSERT_TRUE(pg.stop());
  EXPECT_TRUE(
      vanto::testing::eventually([&] { return unavailable > 20 || sent >= kMaxRequests; }, 60s));
  ASSERT_TRUE(pg.restart()) << pg.error();
  okSinceRestart = 0;
  EXPECT_TRUE(
      vanto::testing::eventually([&] { return okSinceRestart > 40 || sent >= kMaxRequests; }, 60s));
  done = true;
  for (auto& t : threads) t.join();

  EXPECT_GT(unavailable, 0) << "the outage was never seen";
  EXPECT_GT(okSinceRestart, 40) << "the server did not come back with its database";
  EXPECT_EQ(wrongs.size(), 0u) << "answers that misled the client, the first few below";
  for (size_t i = 0; i < wrongs.size() && i < 5; ++i)
    ADD_FAILURE() << wrongs[i].what << ": " << wrong(wrongs[i]) << " (" << wrongs[i].status << ") "
                  << wrongs[i].body.substr(0, 200);
  // Every row acknowledged is stored, once.
  EXPECT_EQ(site.query("SELECT count(*) FROM heartbeats"), std::to_string(acknowledged.size() + 1));

  // A restart with no request between: every pooled connection is dead, and
  // the first request of each kind is still answered.
  ASSERT_TRUE(pg.stop());
  ASSERT_TRUE(pg.restart()) << pg.error();
  httplib::Client c("127.0.0.1", site.port());
  for (int n = 0; n < 8; ++n) {
    Answer a = request(c, 9, n);
    EXPECT_NE(a.status, 503) << a.what << " right after the restart";
    EXPECT_EQ(wrong(a), "") << a.what << ": " << a.status << " " << a.body.substr(0, 200);
  }
}

// The local account's routes and its one-time link while the database is
// away: "try again", never "this link has expired" or an error the app would
// take as final; and the link still works once the database is back.
TEST_F(Outage, TheLocalAccountAndItsLinkWaitForTheDatabase) {
  const httplib::Headers local = {
      {"X-Vanto-Local-Secret", vanto::testing::contents(site.server->dataDir() + "/local-secret")}};
  const std::string device = R"({"device": "d1", "hostname": "box"})";
  httplib::Client c("127.0.0.1", site.port());
  auto link = c.Post("/api/v1/local/login-link", local, "", "application/json");
  ASSERT_TRUE(link && link->status == 200) << (link ? link->body : "no answer");
  const std::string url = json::parse(link->body)["url"];

  ASSERT_TRUE(pg.stop());
  for (int kind = 0; kind < 3; ++kind) {
    auto res = kind == 0   ? c.Get(url)
               : kind == 1 ? c.Post("/api/v1/local/account", local, device, "application/json")
                           : c.Post("/api/v1/local/login-link", local, "", "application/json");
    ASSERT_TRUE(res) << kind;
    EXPECT_EQ(res->status, 503) << kind << ": " << res->body.substr(0, 200);
    EXPECT_TRUE(res->has_header("Retry-After")) << kind;
    EXPECT_EQ(res->body.find("expired"), std::string::npos) << kind;
  }

  ASSERT_TRUE(pg.restart()) << pg.error();
  auto opened = c.Get(url);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 303) << "the link was not used up: " << opened->body.substr(0, 200);
  EXPECT_EQ(opened->get_header_value("Location"), "/dashboard");
  auto account = c.Post("/api/v1/local/account", local, device, "application/json");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->status, 200) << account->body;
}

}  // namespace
