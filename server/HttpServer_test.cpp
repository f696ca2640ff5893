// The running vanto-server's HTTP layer over loopback, as hostile and careless
// peers meet it: idle and trickling connections beside an ordinary request,
// one peer taking every place, bodies without end, and a SIGTERM while
// requests are under way.

#include "server/HttpServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "server/testing/RawPeer.hpp"
#include "testing/ServerProcess.hpp"

namespace {

using namespace std::chrono_literals;
using vanto::testing::Crowd;
using vanto::testing::RawPeer;
using vanto::testing::ServerProcess;

std::string statusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

TEST(HttpServer, AnOrdinaryRequestIsAnsweredBesideIdleAndSlowPeers) {
  ASSERT_TRUE(vanto::testing::raiseOpenFiles(2048));
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  Crowd crowd(server.port(), 500, 20, 1s);
  EXPECT_EQ(crowd.connected(), 520);

  httplib::Client client("127.0.0.1", server.port());
  client.set_connection_timeout(30);
  client.set_read_timeout(30);
  auto start = std::chrono::steady_clock::now();
  auto res = client.Get("/downloads/latest.json");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // The goal is well under 2 s (the benchmark measures it); this bound only
  // has to hold on a loaded machine.
  EXPECT_LT(took, 10s);

  // The idle peers go when their wait is over, the slow ones when their head
  // has taken too long, however steadily it trickles.
  EXPECT_TRUE(vanto::testing::eventually([&] { return crowd.idleClosed() == 500; }, 60s))
      << crowd.idleClosed();
  EXPECT_TRUE(vanto::testing::eventually([&] { return crowd.slowClosed() == 20; }, 60s))
      << crowd.slowClosed();
}

TEST(HttpServer, OnePeerCannotTakeEveryPlace) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  std::vector<std::unique_ptr<RawPeer>> greedy;
  std::string refused;
  // Bounded: the server's limit per peer is far below this.
  for (int i = 0; i < 200 && refused.empty(); ++i) {
    greedy.push_back(std::make_unique<RawPeer>("127.3.0.1", server.port()));
    ASSERT_TRUE(greedy.back()->ok()) << i;
    refused = greedy.back()->receive(100ms);
  }
  EXPECT_EQ(statusLine(refused), "HTTP/1.1 429 Too Many Requests") << greedy.size();
  EXPECT_GT(greedy.size(), 4u) << "a browser's few connections are welcome";

  for (const char* other : {"127.3.0.2", "127.0.0.1"}) {
    RawPeer peer(other, server.port());
    ASSERT_TRUE(peer.send("GET /downloads/latest.json HTTP/1.1\r\nHost: vanto\r\n\r\n"));
    EXPECT_EQ(statusLine(peer.answer(10s)), "HTTP/1.1 200 OK") << other;
  }
}

// Sends `head`, then a chunked body of up to `total` bytes, until the server
// answers; the answer and how much of the body went out before it.
std::pair<std::string, size_t> chunkedUpload(int port, const std::string& head, size_t total) {
  RawPeer peer("127.0.0.1", port);
  if (!peer.ok() || !peer.send(head)) return {"", 0};
  static const std::string chunk = [] {
    std::string piece(64 << 10, 'x');
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return size + piece + "\r\n";
  }();
  size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (sent < total && !peer.readable(0ms) && std::chrono::steady_clock::now() < deadline) {
    if (!peer.send(chunk)) break;
    sent += 64 << 10;
  }
  if (sent >= total) peer.send("0\r\n\r\n");
  return {peer.answer(30s), sent};
}

TEST(HttpServer, BodiesAreCutAtTheLimitAndAStrangersIsNeverRead) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  vanto::testing::Browser browser(server.port());
  std::string key =
      vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
  ASSERT_FALSE(key.empty());
  const size_t gigabyte = size_t(1) << 30;
  const std::string upload =
      "POST /api/v1/users/current/heartbeats.bulk HTTP/1.1\r\nHost: vanto\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;
    size_t mostSent;  // of the body, before the answer came
  } cases[] = {
      {"an upload without a key", upload + chunked, "HTTP/1.1 401 Unauthorized", 64 << 20},
      {"an upload with a key",
       upload + "Authorization: " + vanto::testing::basicAuth(key) + "\r\n" + chunked,
       "HTTP/1.1 413 Payload Too Large", 64 << 20},
      {"a form", "POST /login HTTP/1.1\r\nHost: vanto\r\n" + chunked,
       "HTTP/1.1 413 Payload Too Large", 64 << 20},
      {"a declared length",
       upload + "Authorization: " + vanto::testing::basicAuth(key) +
           "\r\nContent-Length: 104857600\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", 0},
  };
  for (const Case& c : cases) {
    bool declared = c.head.find("Content-Length") != std::string::npos;
    auto [answer, sent] = declared ? chunkedUpload(server.port(), c.head, 0)
                                   : chunkedUpload(server.port(), c.head, gigabyte);
    EXPECT_EQ(statusLine(answer), c.status) << c.what;
    // Sending stops at the answer; the kernel's buffers hold some of the body
    // the server never read, the rest was never sent.
    EXPECT_LE(sent, c.mostSent) << c.what;
  }
  long peak = vanto::testing::peakRss(server.pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 200L << 20) << "peak resident memory";

  // The connection cut, the server is as before.
  httplib::Client client("127.0.0.1", server.port());
  auto res =
      client.Post("/api/v1/users/current/heartbeats.bulk",
                  {{"Authorization", vanto::testing::basicAuth(key)}}, "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
}

// What the head alone decides: the answer's first lines, before any body.
TEST(HttpServer, TheHeadIsJudgedBeforeTheBody) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  vanto::testing::Browser browser(server.port());
  std::string key =
      vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
  ASSERT_FALSE(key.empty());
  const std::string upload =
      "POST /api/v1/users/current/heartbeats.bulk HTTP/1.1\r\nHost: vanto\r\n"
      "Content-Type: application/json\r\nContent-Length: 2\r\nExpect: 100-continue\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  } cases[] = {
      // A client that asks first waits for our word before it sends the body.
      {"a known key that asks first",
       upload + "Authorization: " + vanto::testing::basicAuth(key) + "\r\n\r\n",
       "HTTP/1.1 100 Continue"},
      {"an unknown key that asks first",
       upload + "Authorization: " + vanto::testing::basicAuth("ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ") +
           "\r\n\r\n",
       "HTTP/1.1 401 Unauthorized"},
      {"a head too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a page that is not there", "GET /nowhere HTTP/1.1\r\nHost: vanto\r\n\r\n",
       "HTTP/1.1 404 Not Found"},
  };
  for (const Case& c : cases) {
    RawPeer peer("127.0.0.1", server.port());
    ASSERT_TRUE(peer.send(c.head)) << c.what;
    std::string answer = peer.until("\r\n\r\n", 10s);
    EXPECT_EQ(statusLine(answer), c.status) << c.what;
    if (std::string(c.status) == "HTTP/1.1 100 Continue") {
      ASSERT_TRUE(peer.send("[]"));
      EXPECT_EQ(statusLine(peer.answer(10s)), "HTTP/1.1 400 Bad Request") << "the empty batch";
    }
  }

  // HEAD answers with the GET's head and no body: the next answer follows at once.
  RawPeer peer("127.0.0.1", server.port());
  ASSERT_TRUE(
      peer.send("HEAD /login HTTP/1.1\r\nHost: vanto\r\n\r\n"
                "GET /downloads/latest.json HTTP/1.1\r\nHost: vanto\r\n\r\n"));
  std::string both = peer.until("\"version\"", 10s);
  EXPECT_EQ(statusLine(both), "HTTP/1.1 200 OK");
  EXPECT_NE(both.find("Content-Length: "), std::string::npos);
  size_t second = both.find("\r\n\r\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(statusLine(both.substr(second + 4)), "HTTP/1.1 200 OK") << both;
}

TEST(HttpServer, SigtermAnswersTheRequestsAlreadySent) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  vanto::testing::Browser browser(server.port());
  std::string key =
      vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
  ASSERT_FALSE(key.empty());
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 1; i <= 500; ++i) rows.push_back(vanto::testing::terminalRow(i, 1700000000.0 + i));
  std::string body = rows.dump();

  // Some on connections that have been answered before, some on fresh ones
  // that may still wait in the listen queue when the signal comes.
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 10; ++i) {
    peers.push_back(std::make_unique<RawPeer>("127.0.0.1", server.port()));
    ASSERT_TRUE(peers.back()->send("GET /downloads/latest.json HTTP/1.1\r\nHost: v\r\n\r\n"));
    ASSERT_EQ(statusLine(peers.back()->answer(10s)), "HTTP/1.1 200 OK");
  }
  RawPeer idle("127.0.0.1", server.port());
  for (int i = 0; i < 10; ++i)
    peers.push_back(std::make_unique<RawPeer>("127.0.0.1", server.port()));
  for (size_t i = 0; i < peers.size(); ++i) {
    std::string device = "X-Device-Id: device-" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peers[i]->send(
        "POST /api/v1/users/current/heartbeats.bulk HTTP/1.1\r\nHost: v\r\n"
        "Authorization: " +
        vanto::testing::basicAuth(key) + "\r\n" + device +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body));
  }
  server.signal(SIGTERM);

  for (size_t i = 0; i < peers.size(); ++i) {
    std::string answer = peers[i]->answer(30s);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 202 Accepted") << i;
    peers[i]->receive(10s);
    EXPECT_TRUE(peers[i]->closed()) << i << ": then the connection is closed";
  }
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(idle.receive(0ms).empty() && idle.closed()) << "an idle connection is just closed";
  RawPeer late("127.0.0.1", server.port(), 1s);
  EXPECT_FALSE(late.ok()) << "nothing listens any more";
}

}  // namespace
