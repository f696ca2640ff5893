// `upload` run in-process against a temporary data directory and a real
// vanto-devserver: the exit status, what it prints and how the rows end up.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/Upload.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/Uploads.hpp"
#include "common/Files.hpp"
#include "testing/DevServer.hpp"
#include "testing/OtherUsersServer.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {

using vanto::testing::DevServer;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

using cli::testing::Outcome;

struct UploadCommandTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    put("vanto.key", std::string(DevServer::kKey) + "\n");
  }

  void put(const std::string& name, const std::string& text) {
    std::string err;
    ASSERT_TRUE(common::writeFile(tmp / name, text, 0600, &err)) << err;
  }

  void addRows(int n) {
    std::ostringstream diag;
    std::string err;
    auto db = store::DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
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

  Outcome run(const Args& args) { return cli::testing::runCommand(Upload, args); }

  DevServer server;
  TempDir tmp;
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp.path()};
  ScopedEnv serverEnv{"ZARN_VANTO_SERVER", server.url()};
  ScopedEnv keyEnv{"ZARN_VANTO_KEY", std::nullopt};
  ScopedEnv debug{"ZARN_VANTO_DEBUG", std::nullopt};
};

TEST_F(UploadCommandTest, OneBatchAndWhatIsLeft) {
  addRows(1200);
  Outcome r = run({"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "upload: 500 row(s) sent to " + server.url() +
                       " (ZARN_VANTO_SERVER), 700 still queued\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(server.heartbeats().size(), 500u);

  // ZARN_VANTO_DEBUG asks for the same line; without either the command is silent.
  {
    ScopedEnv on("ZARN_VANTO_DEBUG", "1");
    EXPECT_EQ(run({}).err, "upload: 500 row(s) sent to " + server.url() +
                               " (ZARN_VANTO_SERVER), 200 still queued\n");
  }
  Outcome quiet = run({});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(server.heartbeats().size(), 1200u);
}

TEST_F(UploadCommandTest, NothingToSend) {
  Outcome r = run({"--v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "upload: 0 row(s) sent to " + server.url() + " (ZARN_VANTO_SERVER), 0 still queued\n");
  EXPECT_EQ(server.requests().size(), 0u);

  addRows(2);
  put("vanto.key", "not-a-key\n");
  r = run({});
  EXPECT_EQ(r.status, 0) << "an implausible key sends nothing and is no failure";
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(UploadCommandTest, FailuresPrintThePrefixAndExit2) {
  addRows(2);
  ASSERT_TRUE(server.fault({{"status", 413}, {"body", "batch too large"}}));
  Outcome tooBig = run({});
  EXPECT_EQ(tooBig.status, 2);
  EXPECT_EQ(tooBig.err, "upload: upload: HTTP 413: batch too large\n");

  put("vanto.key", "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ\n");  // unknown to the server
  Outcome rejected = run({});
  EXPECT_EQ(rejected.status, 2);
  EXPECT_EQ(rejected.err, "upload: upload: server rejected the key (401)\n");

  ASSERT_TRUE(server.fault({{"close", true}}));
  put("vanto.key", std::string(DevServer::kKey));
  Outcome dropped = run({});
  EXPECT_EQ(dropped.status, 2);
  EXPECT_EQ(dropped.err.rfind("upload: POST \"" + server.url(), 0), 0u) << dropped.err;

  Outcome badFlag = run({"-forever"});
  EXPECT_EQ(badFlag.status, 2);
  EXPECT_NE(badFlag.err.find("-loop"), std::string::npos) << "the option list: " << badFlag.err;

  std::string err;
  std::remove((tmp / "device").c_str());
  ASSERT_TRUE(common::makeDirs(tmp / "device", 0755, &err));  // the device id cannot be written
  Outcome noDevice = run({});
  EXPECT_EQ(noDevice.status, 2);
  EXPECT_EQ(noDevice.err.rfind("upload: ", 0), 0u) << noDevice.err;

  EXPECT_EQ(server.heartbeats().size(), 0u);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(UploadCommandTest, KeyFileWinsAndServerSlashesDoNotMatter) {
  addRows(1);
  put("vanto.key", std::string("  ") + DevServer::kKey + "\n\n");  // sent trimmed
  ScopedEnv envKey("ZARN_VANTO_KEY", "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ");
  ScopedEnv slashes("ZARN_VANTO_SERVER", server.url() + "///");
  Outcome r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["target"], "/api/v1/users/current/heartbeats.bulk");
  EXPECT_EQ(seen[0]["headers"]["Authorization"], "Basic QUJDRC1FRkdILUlKS0wtTU5PUC1RUlNULVVWV1g=");
  EXPECT_EQ(seen[0]["headers"]["X-Platform"], "linux");

  // Without a key file the variable is used.
  std::remove((tmp / "vanto.key").c_str());
  addRows(1);
  EXPECT_EQ(run({}).err, "upload: upload: server rejected the key (401)\n");
}

// The key and the rows go to this computer's default server only while no
// other OS user listens on its port.
TEST_F(UploadCommandTest, TheLocalDefaultGetsTheRowsOnlyWhileThisUserHoldsItsPort) {
  ScopedEnv noServer("ZARN_VANTO_SERVER", std::nullopt);
  addRows(3);
  {
    ScopedEnv ours("ZARN_VANTO_LOCAL_PORT", std::to_string(server.port()));
    Outcome r = run({"-v"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "upload: 3 row(s) sent to http://localhost:" + std::to_string(server.port()) +
                         " (this computer's), 0 still queued\n");
    EXPECT_EQ(server.heartbeats().size(), 3u);
  }

  vanto::testing::OtherUsersServer other;
  if (!other.ok()) GTEST_SKIP() << other.whyNot();
  addRows(2);
  ScopedEnv theirs("ZARN_VANTO_LOCAL_PORT", std::to_string(other.port()));
  Outcome r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "upload: port " + std::to_string(other.port()) +
                       " on this computer is held by another user; nothing sent\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(other.log().find("POST"), std::string::npos) << other.log();
  std::ostringstream diag;
  std::string err;
  auto db = store::DB::OpenRWAt(tmp / "vanto.db", diag, &err);
  ASSERT_NE(db, nullptr) << err;
  EXPECT_EQ(store::PendingCount(*db, &err), 2) << "the rows stay queued";

  // A server the user named is theirs to choose, whoever runs it.
  ScopedEnv named("ZARN_VANTO_SERVER", other.url());
  EXPECT_EQ(run({}).err, "upload: upload: server rejected the key (401)\n");
  EXPECT_NE(other.log().find("POST /api/v1/users/current/heartbeats.bulk"), std::string::npos)
      << "the request log is what shows none came before";
}

}  // namespace
}  // namespace cli
