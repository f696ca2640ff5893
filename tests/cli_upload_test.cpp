// The real vanto-cli binary uploading to a real vanto-devserver: exit statuses
// at the process boundary and the signals that end `upload -loop`.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/store/DB.hpp"
#include "common/Files.hpp"
#include "testing/DevServer.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::Child;
using vanto::testing::DevServer;
using vanto::testing::TempDir;
using namespace std::chrono_literals;

struct CliUpload : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    std::string err;
    ASSERT_TRUE(common::makeDirs(tmp / "data", 0755, &err));
    ASSERT_TRUE(
        common::writeFile(tmp / "data/vanto.key", std::string(DevServer::kKey) + "\n", 0600, &err));
    std::ostringstream diag;
    auto db = cli::store::DB::OpenRWAt(tmp / "data/vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    ASSERT_TRUE(db->conn().exec(
        "INSERT INTO heartbeat(ts, active, app, duration_ms, counted)"
        " VALUES(1700000000, 1, 'Terminal', 1000, 1), (1700000001, 1, 'Terminal', 1000, 1)"));
  }

  std::unique_ptr<Child> start(std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(VANTO_BIN_DIR) + "/vanto-cli", "upload"});
    return std::make_unique<Child>(
        args,
        std::map<std::string, std::optional<std::string>>{{"HOME", tmp.path()},
                                                          {"ZARN_VANTO_DIR", tmp / "data"},
                                                          {"ZARN_VANTO_SERVER", server.url()},
                                                          {"ZARN_VANTO_KEY", std::nullopt},
                                                          {"ZARN_VANTO_DEBUG", std::nullopt}},
        tmp / "out", tmp / "err");
  }

  std::string stderrText() {
    std::string text, err;
    common::readFile(tmp / "err", &text, &err);
    return text;
  }

  int64_t synced() {
    std::string err;
    auto db = cli::store::DB::OpenAt(tmp / "data/vanto.db", &err);
    common::Stmt q(db->conn(), "SELECT count(*) FROM heartbeat WHERE synced = 1");
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }

  DevServer server;
  TempDir tmp;
};

TEST_F(CliUpload, OneShotExitStatuses) {
  auto ok = start({"-v"});
  EXPECT_EQ(ok->wait(20s), 0) << stderrText();
  EXPECT_EQ(stderrText(),
            "upload: 2 row(s) sent to " + server.url() + " (ZARN_VANTO_SERVER), 0 still queued\n");

  std::string err;
  ASSERT_TRUE(
      common::writeFile(tmp / "data/vanto.key", "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ\n", 0600, &err));
  std::ostringstream diag;
  cli::store::DB::OpenRWAt(tmp / "data/vanto.db", diag, &err)
      ->conn()
      .exec("UPDATE heartbeat SET synced = 0");
  auto rejected = start({});
  EXPECT_EQ(rejected->wait(20s), 2);
  EXPECT_EQ(stderrText(), "upload: upload: server rejected the key (401)\n");
}

// SIGTERM and SIGINT cancel the request in flight; the loop then closes the
// database (its WAL file goes with the last connection) and exits 0.
TEST_F(CliUpload, SignalsEndTheLoopCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    ASSERT_TRUE(server.reset());
    ASSERT_TRUE(server.fault({{"delay_ms", 60000}}));
    auto loop = start({"-loop"});
    ASSERT_TRUE(vanto::testing::eventually([&] { return server.requests().size() == 1u; }))
        << stderrText();
    EXPECT_TRUE(common::pathExists(tmp / "data/vanto.db-wal")) << "the database is open";
    auto before = std::chrono::steady_clock::now();
    loop->signal(sig);
    EXPECT_EQ(loop->wait(10s), 0) << stderrText();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db-wal")) << "closed before exiting";
    EXPECT_EQ(stderrText(), "") << "single attempts print nothing in -loop mode";
    EXPECT_EQ(synced(), 0);
  }

  // Between ticks: the first batch went through, the loop waits for the next minute.
  auto idle = start({"--loop"});
  ASSERT_TRUE(vanto::testing::eventually([&] { return synced() == 2; }));
  idle->signal(SIGTERM);
  EXPECT_EQ(idle->wait(10s), 0) << stderrText();
}

// vanto-cli hands `upload` to the program beside it; without it, a clear error.
TEST_F(CliUpload, MissingUploadProgram) {
  std::string err, text;
  ASSERT_TRUE(common::makeDirs(tmp / "bin", 0755, &err));
  ASSERT_TRUE(common::readFile(std::string(VANTO_BIN_DIR) + "/vanto-cli", &text, &err));
  ASSERT_TRUE(common::writeFile(tmp / "bin/vanto-cli", text, 0755, &err));
  Child lone({tmp / "bin/vanto-cli", "upload"}, {{"ZARN_VANTO_DIR", tmp / "data"}}, tmp / "out",
             tmp / "err");
  EXPECT_EQ(lone.wait(20s), 2);
  EXPECT_EQ(stderrText(),
            "upload: cannot run " + tmp / "bin/vanto-cli-upload" + ": No such file or directory\n");
}

}  // namespace
