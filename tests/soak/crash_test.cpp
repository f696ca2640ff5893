// Writers killed with SIGKILL at random moments, round after round: the app's
// sampling (through vanto-replay), a Claude Code backfill, an opencode sync
// and an upload held up by the server. After every round the database is
// sound, nothing it had committed is gone, a second run takes up exactly where
// the offsets and cutoffs say, and the server holds no row twice.

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "testing/TempDir.hpp"
#include "tests/soak/AppDesktop.hpp"
#include "tests/soak/Soak.hpp"

namespace soak {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

class CrashLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    std::string err;
    ASSERT_TRUE(common::makeDirs(tmp / "data", 0700, &err)) << err;
    ASSERT_TRUE(
        common::writeFile(tmp / "data/vanto.key", std::string(server.kKey) + "\n", 0600, &err));
    ASSERT_TRUE(common::writeFile(tmp / "data/tracked", "com.apple.Terminal\n", 0600, &err));
    // A day of work with a new title every ten seconds: a row every ten.
    std::ofstream timeline(tmp / "day.jsonl");
    timeline << R"({"t": 0, "idle": 0, "app": "Terminal", "id": "com.apple.Terminal", "pid": 1})"
             << "\n";
    for (int t = 10; t < 86400; t += 10)
      timeline << "{\"t\": " << t << ", \"idle\": 0, \"title\": \"step " << t << "\"}\n";
  }

  Env env() const {
    return {{"HOME", tmp / "home"},
            {"ZARN_VANTO_DIR", tmp / "data"},
            {"ZARN_VANTO_STANDALONE", "1"},
            {"ZARN_VANTO_DEBUG", std::nullopt},
            {"ZARN_VANTO_SERVER", server.url()},
            {"OPENCODE_DB", tmp / "opencode.db"},
            {"XDG_DATA_HOME", std::nullopt}};
  }
  std::string db() const { return tmp / "data/vanto.db"; }

  // Starts `argv` and kills it at a random moment within the window kept
  // under `name` (at first, and at most, `longest`); true when it was killed
  // rather than done already. A run that ended before its kill halves the
  // window and a killed one widens it again, so that the kills keep falling
  // inside the runs however fast this machine makes them.
  bool killSomewhere(const std::string& name, const std::vector<std::string>& argv,
                     std::chrono::milliseconds longest) {
    using us = std::chrono::microseconds;
    us& window = windows_.try_emplace(name, longest).first->second;
    vanto::testing::Child c(argv, env(), tmp / "killed.out", tmp / "killed.err");
    std::this_thread::sleep_for(us(random() % (window.count() + 1)));
    c.signal(SIGKILL);
    auto status = c.wait(60s);
    EXPECT_TRUE(status.has_value());
    // Anything but the kill is a clean exit.
    if (status != -SIGKILL) {
      EXPECT_EQ(status, 0) << argv[1] << ": " << contents(tmp / "killed.err");
    }
    window =
        status == -SIGKILL ? std::min<us>(longest, window * 5 / 4) : std::max(us(500), window / 2);
    return status == -SIGKILL;
  }
  void runToEnd(const std::vector<std::string>& argv) {
    vanto::testing::Child c(argv, env(), tmp / "run.out", tmp / "run.err");
    EXPECT_EQ(c.wait(120s), 0) << argv[1] << ": " << contents(tmp / "run.err");
  }
  std::set<int64_t> ids() {
    std::set<int64_t> out;
    common::Db d;
    std::string err;
    if (!d.open(db(), SQLITE_OPEN_READONLY, &err)) return out;
    d.exec("PRAGMA busy_timeout=10000");
    common::Stmt q(d, "SELECT id FROM heartbeat");
    while (q.step() == SQLITE_ROW) out.insert(q.int64(0));
    return out;
  }

  TempDir tmp;
  vanto::testing::DevServer server;
  std::mt19937 random{std::random_device{}()};
  std::map<std::string, std::chrono::microseconds> windows_;
};

TEST_F(CrashLoop, KilledWritersLoseNothingAndCountNothingTwice) {
  const std::string cli = kBin + "/vanto-cli";
  std::vector<Transcript> transcripts;
  for (int i = 0; i < 4; ++i) {
    std::string dir = tmp / ("home/.claude/projects/-w-c" + std::to_string(i));
    std::string err;
    ASSERT_TRUE(common::makeDirs(dir, 0755, &err)) << err;
    transcripts.emplace_back(dir + "/s" + std::to_string(i) + ".jsonl", "s" + std::to_string(i),
                             "/w/c" + std::to_string(i), 1797000000 + i * 10000000);
  }
  OpencodeDB opencode(tmp / "opencode.db", 1797000000000);

  const int rounds = longForm() ? 200 : 20;
  std::map<std::string, int> killed;
  std::set<int64_t> committed;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (auto& t : transcripts) t.append(20 + random() % 300);
    opencode.append(10 + random() % 100);

    // Each replay starts a day later than the last, as the app does after a crash.
    std::string start = std::to_string(1790000000 + round * 86400);
    killed["replay"] += killSomewhere(
        "replay", {kBin + "/vanto-replay", "--start", start, tmp / "day.jsonl"}, 300ms);
    killed["sync-claude"] += killSomewhere("sync-claude", {cli, "sync-claude"}, 60ms);
    killed["sync-opencode"] += killSomewhere("sync-opencode", {cli, "sync-opencode"}, 30ms);
    // The server answers late, so the kill meets the upload in flight.
    ASSERT_TRUE(server.fault({{"count", 1},
                              {"path", "/api/v1/users/current/heartbeats.bulk"},
                              {"delay_ms", 100 + random() % 400}}));
    killed["upload"] += killSomewhere("upload", {cli, "upload"}, 400ms);

    // Killed before any of them created the database: nothing was committed.
    if (common::pathExists(db()) || !committed.empty()) {
      ASSERT_EQ(integrity(db()), "ok");
    }
    std::set<int64_t> now = ids();
    ASSERT_TRUE(std::includes(now.begin(), now.end(), committed.begin(), committed.end()))
        << "committed rows are gone";
    committed = std::move(now);

    // A second run takes up where the first one's state files say.
    runToEnd({cli, "sync-claude"});
    runToEnd({cli, "sync-opencode"});
    int64_t prompts = 0;
    for (const auto& t : transcripts) prompts += t.written();
    expectEachEventOnce(db(), "claude-transcript", prompts);
    expectEachEventOnce(db(), "opencode-db", opencode.written());
    expectUploadedOnce(server, db());
    if (HasFailure()) break;
  }
  // A kill that always came too late would have proved nothing.
  for (const auto& [what, n] : killed) EXPECT_GT(n, 0) << what;
  RecordProperty("kills", nlohmann::json(killed).dump());

  // Once nothing is killed, everything reaches the server, each row once.
  // One batch of at most 500 rows a run.
  const int64_t batches = count(db(), "SELECT count(*) FROM heartbeat WHERE synced = 0") / 500 + 2;
  for (int64_t i = 0; i < batches; ++i) runToEnd({cli, "upload"});
  expectUploadedOnce(server, db());
  EXPECT_EQ(
      count(db(), "SELECT count(*) FROM heartbeat WHERE synced = 0 AND duration_ms IS NOT NULL"),
      0);
}

// The real app, killed while it samples and while its upload is in flight
// (the server holds each batch a while; the first upload leaves 5 s after
// launch): its rows stay, the next launch goes on, no row is stored twice.
TEST(CrashLoopApp, KilledAppKeepsItsRowsAndUploadsEachRowOnce) {
  TempDir tmp;
  AppDesktop desk(tmp);
  std::string why;
  ASSERT_TRUE(desk.setUp(&why)) << why;
  ASSERT_TRUE(desk.frontXterm("crashing"));
  std::mt19937 random{std::random_device{}()};
  std::set<int64_t> committed;
  auto ids = [&] {
    std::set<int64_t> out;
    common::Db d;
    if (!d.open(desk.db(), SQLITE_OPEN_READONLY, nullptr)) return out;
    d.exec("PRAGMA busy_timeout=10000");
    common::Stmt q(d, "SELECT id FROM heartbeat");
    while (q.step() == SQLITE_ROW) out.insert(q.int64(0));
    return out;
  };
  const int rounds = longForm() ? 30 : 2;
  std::string title = "crashing";
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(desk.server().fault({{"count", 1},
                                     {"path", "/api/v1/users/current/heartbeats.bulk"},
                                     {"delay_ms", 1000 + random() % 3000}}));
    auto app = desk.start();
    ASSERT_TRUE(app);
    // Rows to upload: each new title ends the one before.
    for (int i = 0; i < 2; ++i) {
      std::string next = "crashing " + std::to_string(round) + "." + std::to_string(i);
      ASSERT_TRUE(desk.retitle(title, next));
      title = next;
      std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 2000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 4000));
    app->signal(SIGKILL);
    ASSERT_EQ(app->wait(30s), -SIGKILL);

    ASSERT_EQ(integrity(desk.db()), "ok");
    std::set<int64_t> now = ids();
    ASSERT_TRUE(std::includes(now.begin(), now.end(), committed.begin(), committed.end()));
    ASSERT_GT(now.size(), committed.size()) << desk.log();
    committed = std::move(now);
    expectUploadedOnce(desk.server(), desk.db());
  }
  // A last, quiet run uploads what the kills left behind, each row once.
  auto app = desk.start();
  ASSERT_TRUE(app);
  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        // All but the interval the app has open.
        return count(desk.db(),
                     "SELECT count(*) FROM heartbeat WHERE synced = 0 AND "
                     "id < (SELECT max(id) FROM heartbeat)") == 0;
      },
      60s))
      << desk.log();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0);
  expectUploadedOnce(desk.server(), desk.db());
  EXPECT_EQ(integrity(desk.db()), "ok");
}

}  // namespace
}  // namespace soak
