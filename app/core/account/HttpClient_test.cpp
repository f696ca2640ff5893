#include "app/core/account/HttpClient.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/core/testing/LoopbackServer.hpp"
#include "app/core/testing/ManualScheduler.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;

using testing::LoopbackServer;

class HttpClientTest : public ::testing::Test {
 protected:
  // Sends and waits for the completion, which must arrive through post().
  HttpResponse roundTrip(HttpClient& client, HttpRequest request) {
    std::optional<HttpResponse> got;
    std::thread::id ranOn;
    client.send(std::move(request), [&](HttpResponse r) {
      got = std::move(r);
      ranOn = std::this_thread::get_id();
    });
    while (!got && scheduler.waitForPosted(20s)) {
    }
    EXPECT_TRUE(got) << "no completion";
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "completion ran off the main thread";
    return got.value_or(HttpResponse{});
  }

  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  LoopbackServer server;
};

TEST_F(HttpClientTest, SendsMethodHeadersInOrderAndBody) {
  std::vector<std::string> seen;
  server.server.Post("/p", [&](const httplib::Request& req, httplib::Response& res) {
    seen = {req.method, req.get_header_value("X-One"), req.get_header_value("X-Two"), req.body,
            req.get_header_value("Expect")};
    res.status = 202;
    res.set_content(R"({"accepted":1})", "application/json");
  });
  server.server.Put("/p", [&](const httplib::Request& req, httplib::Response& res) {
    seen = {req.method, req.body};
    res.status = 409;
  });
  server.server.Get("/p", [&](const httplib::Request& req, httplib::Response& res) {
    seen = {req.method, req.get_header_value("Content-Type")};
    res.set_content("hello", "text/plain");
  });
  server.start();
  CurlHttpClient client(scheduler);

  auto r = roundTrip(client, {"POST", server.url("/p"), {{"X-One", "1"}, {"X-Two", "2"}}, "[1,2]"});
  EXPECT_FALSE(r.transportError);
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.body, R"({"accepted":1})");
  EXPECT_EQ(seen, (std::vector<std::string>{"POST", "1", "2", "[1,2]", ""}));

  r = roundTrip(client, {"PUT", server.url("/p"), {}, R"({"name":"a"})"});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(seen, (std::vector<std::string>{"PUT", R"({"name":"a"})"}));

  r = roundTrip(client, {"GET", server.url("/p"), {{"Content-Type", "application/json"}}, ""});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(seen, (std::vector<std::string>{"GET", "application/json"}));
}

TEST_F(HttpClientTest, KeepsNoCookiesBetweenRequests) {
  std::string cookie = "unset";
  server.server.Get("/c", [&](const httplib::Request& req, httplib::Response& res) {
    cookie = req.get_header_value("Cookie");
    res.set_header("Set-Cookie", "session=abc; Path=/");
  });
  server.start();
  CurlHttpClient client(scheduler);
  roundTrip(client, {"GET", server.url("/c"), {}, ""});
  roundTrip(client, {"GET", server.url("/c"), {}, ""});
  EXPECT_EQ(cookie, "");
}

TEST_F(HttpClientTest, TransportErrors) {
  // Refused: a port nobody listens on.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  CurlHttpClient client(scheduler, 300ms);
  auto r = roundTrip(client, {"GET", refused, {}, ""});
  EXPECT_TRUE(r.transportError);
  EXPECT_FALSE(r.error.empty());

  // Hanging: a socket that accepts connections (the backlog does) but never answers.
  ASSERT_EQ(::listen(probe, 4), 0);
  auto start = std::chrono::steady_clock::now();
  r = roundTrip(client, {"POST", refused, {}, "[]"});
  EXPECT_TRUE(r.transportError);
  EXPECT_NE(r.error.find("imed out"), std::string::npos) << r.error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ::close(probe);
}

TEST_F(HttpClientTest, OverlappingRequestsDoNotWaitForEachOther) {
  std::atomic<bool> release{false};
  server.server.new_task_queue = [] { return new httplib::ThreadPool(4); };
  server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    while (!release) std::this_thread::sleep_for(5ms);
    res.set_content("slow", "text/plain");
  });
  server.server.Get("/fast", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("fast", "text/plain");
  });
  server.start();
  CurlHttpClient client(scheduler);
  std::vector<std::string> order;
  client.send({"GET", server.url("/slow"), {}, ""},
              [&](HttpResponse r) { order.push_back(r.body); });
  client.send({"GET", server.url("/fast"), {}, ""}, [&](HttpResponse r) {
    order.push_back(r.body);
    release = true;
  });
  while (order.size() < 2 && scheduler.waitForPosted(20s)) {
  }
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

}  // namespace
}  // namespace app
