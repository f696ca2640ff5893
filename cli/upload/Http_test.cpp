// The libcurl client against a real server on loopback: what arrives, what
// comes back, and how a request ends when the server misbehaves.

#include "cli/upload/Http.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "testing/DevServer.hpp"

namespace cli::upload {
namespace {

using vanto::testing::DevServer;
using namespace std::chrono_literals;

Request upload(const DevServer& server, std::string body = "[1]") {
  Config cfg{server.url() + "/", DevServer::kKey, "device-1", "host", "linux", "dev"};
  Request r;
  std::string err;
  EXPECT_TRUE(
      buildRequest(cfg, "POST", "/api/v1/users/current/heartbeats.bulk", std::move(body), &r, &err))
      << err;
  return r;
}

BodyLimit limits(size_t ok, size_t other) {
  return [=](int status) { return status == 202 ? ok : other; };
}

TEST(HttpClient, SendsTheRequestAsBuilt) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  HttpClient http;
  Context ctx;
  Response res = http.Do(upload(server, "[1]"), ctx, limits(1 << 20, 512));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.status, 202);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/api/v1/users/current/heartbeats.bulk");
  EXPECT_EQ(seen[0]["body"], "[1]");
  auto headers = seen[0]["headers"];
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["X-Platform"], "linux");
  EXPECT_EQ(headers["User-Agent"], "vanto.zarn/dev");
  EXPECT_FALSE(headers.contains("Expect"));
  EXPECT_FALSE(headers.contains("Accept"));
}

TEST(HttpClient, KeepsOnlyTheLimitOfABody) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  HttpClient http;
  Context ctx;
  ASSERT_TRUE(server.fault({{"status", 202}, {"body", "0123456789"}, {"body_repeat", 300000}}));
  Response big = http.Do(upload(server), ctx, limits(1 << 20, 512));
  ASSERT_TRUE(big.ok) << big.error;
  EXPECT_EQ(big.status, 202);
  EXPECT_EQ(big.body.size(), size_t{1} << 20);

  ASSERT_TRUE(server.fault({{"status", 500}, {"body", "x"}, {"body_repeat", 2000}}));
  Response err = http.Do(upload(server), ctx, limits(1 << 20, 512));
  ASSERT_TRUE(err.ok) << err.error;
  EXPECT_EQ(err.status, 500);
  EXPECT_EQ(err.body, std::string(512, 'x'));

  // The connection is still fine for the next request.
  EXPECT_EQ(http.Do(upload(server), ctx, limits(1 << 20, 512)).status, 202);
}

TEST(HttpClient, TransportErrors) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  Context ctx;
  {
    HttpClient http(300ms);  // stands in for the 30 s limit
    ASSERT_TRUE(server.fault({{"delay_ms", 20000}}));
    auto start = std::chrono::steady_clock::now();
    Response res = http.Do(upload(server), ctx, limits(1 << 20, 512));
    EXPECT_FALSE(res.ok);
    EXPECT_NE(res.error.find("imed out"), std::string::npos) << res.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  HttpClient http;
  ASSERT_TRUE(server.fault({{"close", true}}));
  Response closed = http.Do(upload(server), ctx, limits(1 << 20, 512));
  EXPECT_FALSE(closed.ok);
  EXPECT_FALSE(closed.error.empty());

  Request nowhere = upload(server);
  server.stop();
  Response refused = http.Do(nowhere, ctx, limits(1 << 20, 512));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find(nowhere.url), std::string::npos) << refused.error;
}

TEST(HttpClient, CancellingAbortsTheRequestInFlight) {
  DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.fault({{"delay_ms", 20000}}));
  HttpClient http;
  Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Response res = http.Do(upload(server), ctx, limits(1 << 20, 512));
  canceller.join();
  EXPECT_FALSE(res.ok);
  EXPECT_NE(res.error.find("request cancelled"), std::string::npos) << res.error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A cancelled context sends nothing more.
  EXPECT_FALSE(http.Do(upload(server), ctx, limits(1 << 20, 512)).ok);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace cli::upload
