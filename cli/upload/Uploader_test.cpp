// The CLI's upload engine against a real vanto-devserver on loopback and a
// real database file: what one attempt sends, how the rows are marked, and
// how failures feed the back-off.

#include "cli/upload/Uploader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "cli/store/DB.hpp"
#include "common/Files.hpp"
#include "testing/DevServer.hpp"
#include "testing/TempDir.hpp"

namespace cli::upload {
namespace {

using vanto::testing::DevServer;
using vanto::testing::TempDir;
using json = nlohmann::json;
using namespace std::chrono_literals;

struct UploaderTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    std::ostringstream diag;
    std::string err;
    db = store::DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
  }

  Config config(std::string key = DevServer::kKey) {
    return Config{server.url(), std::move(key), "device-1", "host", "linux", "dev"};
  }

  // Rows 1..n, complete enough for the server to accept them.
  void addRows(int n) {
    ASSERT_TRUE(db->conn().exec("BEGIN"));
    common::Stmt q(db->conn(),
                   "INSERT INTO heartbeat(ts, active, app, duration_ms, counted)"
                   " VALUES(?, 1, 'Terminal', 1000, 1)");
    for (int i = 0; i < n; ++i) {
      q.reset();
      ASSERT_TRUE(q.bind(1, int64_t{1700000000} + i).run()) << q.error();
    }
    ASSERT_TRUE(db->conn().exec("COMMIT"));
  }
  void exec(const std::string& sql) { ASSERT_TRUE(db->conn().exec(sql)) << db->conn().errmsg(); }

  // How many rows hold each `synced` value: {0: n, 1: n, 2: n}.
  std::map<int64_t, int64_t> marks() {
    std::map<int64_t, int64_t> out;
    common::Stmt q(db->conn(), "SELECT synced, count(*) FROM heartbeat GROUP BY synced");
    while (q.step() == SQLITE_ROW) out[q.int64(0)] = q.int64(1);
    return out;
  }
  int64_t syncedOf(int64_t id) {
    common::Stmt q(db->conn(), "SELECT synced FROM heartbeat WHERE id = ?");
    q.bind(1, id);
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }

  DevServer server;
  TempDir tmp;
  std::unique_ptr<store::DB> db;
  HttpClient http;
  Context ctx;
};

TEST_F(UploaderTest, OneAttemptSendsOneBatchOf500) {
  addRows(1200);
  Uploader up(*db, config(), http);
  int sent = 0;
  std::string err;
  ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << err;
  EXPECT_EQ(sent, 500);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{0, 700}, {1, 500}}));
  EXPECT_EQ(syncedOf(500), 1);
  EXPECT_EQ(syncedOf(501), 0) << "ascending id order";
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u) << "no follow-up batch";
  EXPECT_EQ(json::parse(seen[0]["body"].get<std::string>()).size(), 500u);
  EXPECT_EQ(server.heartbeats().size(), 500u);
}

// The app, holding daemon.lock beside the database, is still extending its
// newest row: that one waits until the app has let the lock go.
TEST_F(UploaderTest, TheAppsNewestRowWaitsWhileTheAppHoldsItsLock) {
  addRows(3);
  int app = ::open((tmp / "daemon.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(app, LOCK_EX | LOCK_NB), 0);
  Uploader up(*db, config(), http);
  int sent;
  std::string err;
  ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << err;
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(syncedOf(3), 0);
  ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << err;
  EXPECT_EQ(sent, 0) << "nothing but the open row waits";

  ::close(app);
  ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << err;
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(syncedOf(3), 1);
}

TEST_F(UploaderTest, NothingWaitingOrNoUsableKeySendsNothing) {
  int sent = -1;
  std::string err;
  Uploader empty(*db, config(), http);
  EXPECT_TRUE(empty.Flush(ctx, &sent, &err));
  EXPECT_EQ(sent, 0);

  addRows(3);
  for (const char* key : {"", "ABCD-EFGH-IJKL-MNOP-QRST", "ABCD--EFGH-IJKL-MNOP-QRST-UVWX"}) {
    Uploader up(*db, config(key), http);
    EXPECT_TRUE(up.Flush(ctx, &sent, &err)) << key;
    EXPECT_EQ(sent, 0);
  }
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{0, 3}}));
}

TEST_F(UploaderTest, ARowTheServerRefusesIsMarkedTwo) {
  addRows(2);
  exec("INSERT INTO heartbeat(ts, active) VALUES(1700000100, 1)");  // no app: no entity
  addRows(1);
  Uploader up(*db, config(), http);
  int sent;
  std::string err;
  ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << err;
  EXPECT_EQ(sent, 4);
  EXPECT_EQ(syncedOf(3), 2);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{1, 3}, {2, 1}}));
}

TEST_F(UploaderTest, AcceptedAnswersThatNameNoUsableRowMarkTheWholeBatchDelivered) {
  const std::pair<const char*, json> answers[] = {
      {"no body", {{"status", 202}, {"body", ""}}},
      {"not JSON", {{"status", 202}, {"body", "<html>ok</html>"}, {"content_type", "text/html"}}},
      {"ids outside the batch",
       {{"status", 202}, {"body", R"({"accepted":0,"rejected":[{"id":999999,"reason":"x"}]})"}}},
      {"entries without an id",
       {{"status", 202}, {"body", R"({"rejected":[{"reason":"x"},{"id":"1"},{"id":null}]})"}}},
      // 2 MB of a valid-looking verdict: only the first MiB is read, which is no JSON.
      {"huge", {{"status", 202}, {"body", R"({"rejected":[{"id":1},)"}, {"body_repeat", 100000}}},
  };
  for (const auto& [name, fault] : answers) {
    exec("DELETE FROM heartbeat");
    addRows(3);
    ASSERT_TRUE(server.fault(fault));
    Uploader up(*db, config(), http);
    int sent;
    std::string err;
    ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << name << ": " << err;
    EXPECT_EQ(sent, 3) << name;
    EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{1, 3}})) << name;
  }
}

TEST_F(UploaderTest, RejectedKeyStopsForGoodWithoutBackoff) {
  addRows(2);
  Uploader up(*db, config("ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"), http);  // unknown to the server
  int sent;
  std::string err;
  EXPECT_FALSE(up.Flush(ctx, &sent, &err));
  EXPECT_EQ(err, "upload: server rejected the key (401)");
  EXPECT_TRUE(up.keyRejected());
  EXPECT_EQ(up.lastErr(), "server rejected the key (401)");
  EXPECT_EQ(up.failures(), 0);
  err.clear();
  EXPECT_TRUE(up.Flush(ctx, &sent, &err)) << "blocked, quietly";
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{0, 2}}));
}

TEST_F(UploaderTest, FailingStatusesBackOffAndKeepTheRows) {
  struct Case {
    json fault;
    std::string err;
  };
  const Case cases[] = {
      // 413 is nothing special here.
      {{{"status", 413}, {"body", "  too big\n"}, {"content_type", "text/plain"}},
       "upload: HTTP 413: too big"},
      {{{"status", 200}, {"body", "{}"}}, "upload: HTTP 200: {}"},
      // Only the first 512 bytes of an error body are read.
      {{{"status", 500}, {"body", "e"}, {"body_repeat", 5000}},
       "upload: HTTP 500: " + std::string(512, 'e')},
  };
  addRows(2);
  for (const Case& c : cases) {
    ASSERT_TRUE(server.fault(c.fault));
    auto now = std::chrono::system_clock::now();
    Uploader up(
        *db, config(), http, [&] { return now; }, [] { return 0.5; });
    int sent;
    std::string err;
    EXPECT_FALSE(up.Flush(ctx, &sent, &err));
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(up.failures(), 1);
    EXPECT_EQ(up.lastErr(), c.err);
    EXPECT_EQ(up.notBefore(), now + 1s) << "half of the 2 s cap";
    EXPECT_TRUE(up.Flush(ctx, &sent, &err)) << "held back until then";
    EXPECT_EQ(sent, 0);
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{0, 2}}));
}

TEST_F(UploaderTest, TransportErrorsBackOff) {
  addRows(1);
  ASSERT_TRUE(server.fault({{"close", true}}));
  Uploader up(*db, config(), http);
  int sent;
  std::string err;
  EXPECT_FALSE(up.Flush(ctx, &sent, &err));
  EXPECT_NE(err.find(server.url()), std::string::npos) << err;
  EXPECT_EQ(up.failures(), 1);

  // A server that never answers: the request's time limit ends it (shortened here).
  HttpClient impatient(300ms);
  ASSERT_TRUE(server.fault({{"delay_ms", 30000}}));
  Uploader slow(*db, config(), impatient);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(slow.Flush(ctx, &sent, &err));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(slow.failures(), 1);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{0, 1}}));
}

TEST_F(UploaderTest, ASuccessClearsTheBackoff) {
  addRows(1);
  auto now = std::chrono::system_clock::now();
  Uploader up(
      *db, config(), http, [&] { return now; }, [] { return 0.0; });
  up.backoff("earlier failure");
  int sent;
  std::string err;
  ASSERT_TRUE(up.Flush(ctx, &sent, &err)) << err;
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(up.failures(), 0);
  EXPECT_EQ(up.lastErr(), "");
  EXPECT_EQ(up.notBefore(), Uploader::TimePoint{});
}

TEST_F(UploaderTest, BackoffCapDoublesUpTo300Seconds) {
  auto now = std::chrono::system_clock::now();
  Uploader up(
      *db, config(), http, [&] { return now; }, [] { return 0.999999; });
  const int caps[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300};
  for (int cap : caps) {
    up.backoff("x");
    auto wait = std::chrono::duration<double>(up.notBefore() - now).count();
    EXPECT_LT(wait, cap) << "attempt " << up.failures();
    EXPECT_GT(wait, cap * 0.999) << "attempt " << up.failures();
  }
}

TEST_F(UploaderTest, PayloadHasAllFifteenKeysInOrder) {
  exec("INSERT INTO heartbeat(id, ts, active) VALUES(7, 1700000000, 1)");  // NULL everywhere
  exec(
      "INSERT INTO heartbeat(id, ts, active, duration_ms, counted, agent_active, app, app_id,"
      " title, tool, project, project_name, repo, branch, site, site_url) VALUES"
      " (8, 1700000001, 1, 2500, 1, 1, 'Code', 'com.code', 'main.cpp', 'vscode', '/x',"
      "  'named', '/src/named', 'dev', 'Docs', 'https://docs')");
  std::vector<store::Pending> rows;
  std::string err;
  ASSERT_TRUE(store::PendingUploads(*db, 0, 500, &rows, &err));
  Uploader up(*db, config(), http);
  auto list = nlohmann::ordered_json::parse(up.payload(rows));
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "time", "duration_ms", "counted", "agent_active",
                                            "entity", "type", "app_id", "title", "site", "site_url",
                                            "tool", "project", "repo", "branch"}));
  EXPECT_EQ(json(list[0]), json::parse(R"({"id":7,"time":1700000000,"duration_ms":0,
      "counted":false,"agent_active":false,"entity":"","type":"app","app_id":"","title":"",
      "site":"","site_url":"","tool":"","project":"","repo":"","branch":""})"));
  EXPECT_TRUE(list[0]["time"].is_number_float());
  EXPECT_EQ(json(list[1]), json::parse(R"({"id":8,"time":1700000001,"duration_ms":2500,
      "counted":true,"agent_active":true,"entity":"Code","type":"app","app_id":"com.code",
      "title":"main.cpp","site":"Docs","site_url":"https://docs","tool":"vscode",
      "project":"named","repo":"/src/named","branch":"dev"})"))
      << "a stored project name wins over the folder";
}

TEST_F(UploaderTest, PayloadDerivesTheProjectOfAFolderAndKeepsIt) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "acme/lib", 0755, &err));
  ASSERT_TRUE(common::writeFile(tmp / "acme/.vanto.zarn-project", "Acme\n", 0644, &err));
  exec("INSERT INTO heartbeat(id, ts, active, app, project) VALUES(1, 1, 1, 'Code', '" +
       tmp / "acme/lib" + "')");
  exec(
      "INSERT INTO heartbeat(id, ts, active, app, project, project_name) VALUES(2, 1, 1, 'Code',"
      " '/nowhere/at/all', '')");  // no project to find: sent without one, left alone
  exec("INSERT INTO heartbeat(id, ts, active, app, project) VALUES(3, 1, 1, 'Code', 'relative')");
  std::vector<store::Pending> rows;
  ASSERT_TRUE(store::PendingUploads(*db, 0, 500, &rows, &err));
  Uploader up(*db, config(), http);
  auto list = json::parse(up.payload(rows));
  EXPECT_EQ(list[0]["project"], "Acme");
  EXPECT_EQ(list[0]["repo"], tmp / "acme");
  EXPECT_EQ(list[1]["project"], "");
  EXPECT_EQ(list[1]["repo"], "");
  EXPECT_EQ(list[2]["project"], "") << "only absolute folders are resolved";

  common::Stmt q(db->conn(),
                 "SELECT project_name, repo, project, synced FROM heartbeat ORDER BY id");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.text(0), "Acme");
  EXPECT_EQ(q.text(1), tmp / "acme");
  EXPECT_EQ(q.text(2), tmp / "acme/lib") << "the folder stays";
  EXPECT_EQ(q.int64(3), 0) << "still waiting to be sent";
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_TRUE(q.isNull(1));
}

TEST_F(UploaderTest, RunSendsOnEveryTickUntilCancelled) {
  addRows(1200);
  Uploader up(*db, config(), http);
  std::thread canceller([&] {
    vanto::testing::eventually([&] { return server.heartbeats().size() == 1200u; });
    ctx.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  up.Run(ctx, 50ms);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(marks(), (std::map<int64_t, int64_t>{{1, 1200}}));
  EXPECT_EQ(server.requests().size(), 3u) << "500, 500, 200";
}

}  // namespace
}  // namespace cli::upload
