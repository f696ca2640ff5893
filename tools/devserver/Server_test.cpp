// The running vanto-devserver, over loopback, in the ways the app's and the
// CLI's tests lean on it: the answers of the four endpoints and the faults.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/BasicAuth.hpp"
#include "testing/DevServer.hpp"
#include "testing/Process.hpp"

namespace {

using json = nlohmann::json;
using vanto::testing::basicAuth;
using vanto::testing::DevServer;

struct Api {
  explicit Api(const DevServer& s, std::string key = DevServer::kKey)
      : client("127.0.0.1", s.port()) {
    headers = {{"Authorization", basicAuth(key)}, {"X-Device-Id", "device-1"}};
  }
  httplib::Result upload(const json& batch) {
    return client.Post("/api/v1/users/current/heartbeats.bulk", headers, batch.dump(),
                       "application/json");
  }
  httplib::Client client;
  httplib::Headers headers;
};

// One start time for every row of the run, so that a row built twice compares
// equal even when the clock ticks between the two.
const double kRowTime = double(std::time(nullptr));

json row(int64_t id) {
  return {{"id", id},           {"time", kRowTime},      {"duration_ms", 90000},
          {"counted", true},    {"agent_active", false}, {"entity", "Terminal"},
          {"type", "app"},      {"app_id", "term"},      {"title", "~/src"},
          {"site", ""},         {"site_url", ""},        {"tool", "terminal"},
          {"project", "vanto"}, {"repo", "/src/vanto"},  {"branch", "main"}};
}

TEST(DevServer, UploadAnswers) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  Api api(server);

  json refused = row(3);
  refused["duration_ms"] = -5;
  auto res = api.upload(json{row(1), row(2), refused});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 202);
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"accepted":2,"duplicates":0,
                            "rejected":[{"id":3,"reason":"negative duration_ms"}]})"));
  res = api.upload(json{row(2)});
  EXPECT_EQ(json::parse(res->body)["duplicates"], 1);

  auto stored = server.heartbeats();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["device"], "device-1");
  EXPECT_EQ(stored[0]["row"], row(1)) << "rows are kept as received";

  EXPECT_EQ(
      api.client
          .Post("/api/v1/users/current/heartbeats.bulk", api.headers, "{}", "application/json")
          ->status,
      400);
  json tooMany = json::array();
  for (int i = 1; i <= 501; ++i) tooMany.push_back(row(i));
  EXPECT_EQ(api.upload(tooMany)->status, 413);

  Api stranger(server, "ZZZZ-EFGH-IJKL-MNOP-QRST-UVWX");
  EXPECT_EQ(stranger.upload(json{row(9)})->status, 401);
  EXPECT_EQ(
      api.client.Post("/api/v1/users/current/heartbeats.bulk", "[]", "application/json")->status,
      401)
      << "no Authorization at all";

  // Every API request is on record, headers included.
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0]["headers"]["X-Device-Id"], "device-1");
  EXPECT_EQ(seen[0]["method"], "POST");
}

TEST(DevServer, AccountNameAndToday) {
  DevServer server({"--account", "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA,ada@example.com,ada", "--account",
                    std::string(DevServer::kKey) + ",me@example.com"});
  ASSERT_TRUE(server.ok()) << server.error();
  Api api(server);

  auto me = api.client.Get("/api/v1/users/current", api.headers);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  EXPECT_EQ(json::parse(me->body)["data"]["email"], "me@example.com");

  auto put = [&](const std::string& body) {
    return api.client.Put("/api/v1/users/current/profile", api.headers, body, "application/json");
  };
  EXPECT_EQ(put(R"({"name":"ada"})")->status, 409);
  auto empty = put(R"({"name":"  "})");
  EXPECT_EQ(empty->status, 400);
  EXPECT_TRUE(json::parse(empty->body)["error"].is_string());
  EXPECT_EQ(put(R"({"name":"grace"})")->status, 200);

  // Work that follows time without a project: nothing of it sticks to the work.
  json work = row(1);
  work["time"] = double(std::time(nullptr) - 120);
  json noProject = row(2);
  noProject["project"] = "";
  noProject["duration_ms"] = 3600 * 1000;
  noProject["time"] = double(std::time(nullptr) - 7200);
  ASSERT_EQ(api.upload(json{work, noProject})->status, 202);
  auto today = api.client.Get("/api/v1/users/current/statusbar/today?timezone=UTC", api.headers);
  ASSERT_TRUE(today);
  EXPECT_EQ(today->status, 200);
  json data = json::parse(today->body)["data"];
  // Near midnight UTC the rows may fall into yesterday; the shape holds regardless.
  EXPECT_TRUE(data["grand_total"]["text"].is_string());
  EXPECT_TRUE(data["all"]["text"].is_string());
  if (std::time(nullptr) % 86400 > 7200) {
    EXPECT_EQ(data["grand_total"]["text"], "1 min");
    EXPECT_EQ(data["all"]["text"], "1 hr 1 min");
  }

  Api stranger(server, "none");
  EXPECT_EQ(stranger.client.Get("/api/v1/users/current", stranger.headers)->status, 401);
}

TEST(DevServer, LatestDownload) {
  DevServer server({"--latest-version", "1.4.2"});
  ASSERT_TRUE(server.ok()) << server.error();
  httplib::Client c("127.0.0.1", server.port());
  EXPECT_EQ(json::parse(c.Get("/downloads/latest.json")->body),
            json::parse(R"({"version":"1.4.2","url":"/downloads"})"));
  ASSERT_TRUE(server.setLatest("2.0", "/get"));
  EXPECT_EQ(json::parse(c.Get("/downloads/latest.json")->body)["url"], "/get");
}

TEST(DevServer, FaultsApplyToTheNextRequestsOfTheirPath) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  Api api(server);
  ASSERT_TRUE(server.fault({{"count", 2},
                            {"path", "/api/v1/users/current/heartbeats.bulk"},
                            {"status", 500},
                            {"body", "busy"},
                            {"content_type", "text/plain"}}));
  EXPECT_EQ(api.client.Get("/api/v1/users/current", api.headers)->status, 200) << "other path";
  auto first = api.upload(json{row(1)});
  EXPECT_EQ(first->status, 500);
  EXPECT_EQ(first->body, "busy");
  EXPECT_EQ(api.upload(json{row(1)})->status, 500);
  EXPECT_EQ(api.upload(json{row(1)})->status, 202) << "used up after two";

  ASSERT_TRUE(server.fault({{"status", 202}, {"body", "x"}, {"body_repeat", 3000000}}));
  EXPECT_EQ(api.upload(json{row(1)})->body.size(), 3000000u);

  ASSERT_TRUE(server.fault({{"close", true}}));
  auto dropped = api.upload(json{row(2)});
  EXPECT_FALSE(dropped) << "no answer at all";
  EXPECT_EQ(api.upload(json{row(2)})->status, 202) << "the next connection is served";

  ASSERT_TRUE(server.reset());
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(server.heartbeats().size(), 0u);
}

TEST(DevServer, DelayOutlastsAShortClientTimeoutAndStopsPromptly) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  Api api(server);
  ASSERT_TRUE(server.fault({{"delay_ms", 60000}}));
  api.client.set_read_timeout(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(api.upload(json{row(1)}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A second delayed request still in flight must not hold up SIGTERM.
  std::thread hung([&] {
    Api other(server);
    ASSERT_TRUE(server.fault({{"delay_ms", 60000}}));
    other.upload(json{row(2)});
  });
  // In flight once the server has it on record: the delay follows the record.
  EXPECT_TRUE(vanto::testing::eventually([&] { return server.requests().size() >= 2; }));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  hung.join();
}

TEST(DevServer, ParallelServersGetTheirOwnPorts) {
  DevServer a, b;
  ASSERT_TRUE(a.ok() && b.ok()) << a.error() << b.error();
  EXPECT_NE(a.port(), b.port());
}

}  // namespace
