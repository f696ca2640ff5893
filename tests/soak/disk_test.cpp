// The data directory on a small filesystem of the test's own that fills up:
// the CLI fails with its prefix and exit 2, the app logs the failed write and
// goes on sampling, both keep what they had committed, and both carry on by
// themselves once there is room again.
//
// The filesystem is a tmpfs mounted in a mount namespace of this process
// alone, so nothing outlives the test, whatever becomes of it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>

#include "tests/soak/AppDesktop.hpp"

namespace soak {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

// Writes `path` until the filesystem has no room left.
void fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a filesystem needs root";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << common::errnoText(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    std::string err;
    ASSERT_TRUE(common::makeDirs(dataDir, 0700, &err)) << err;
    ASSERT_EQ(::mount("tmpfs", dataDir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700"),
              0)
        << common::errnoText(errno);
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(dataDir.c_str(), MNT_DETACH);
  }

  vanto::testing::Child cli(const std::vector<std::string>& args, const Env& env) {
    std::vector<std::string> argv = {kBin + "/vanto-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vanto::testing::Child(argv, env, tmp / "cli.out", tmp / "cli.err");
  }

  TempDir tmp;
  std::string dataDir = tmp / "small";
  bool mounted = false;
};

TEST_F(FullDisk, BothProgramsSayItKeepTheirRowsAndRecover) {
  AppDesktop desk(tmp, dataDir);
  std::string why;
  ASSERT_TRUE(desk.setUp(&why)) << why;
  ASSERT_TRUE(desk.frontXterm("roomy"));
  auto app = desk.start();
  ASSERT_TRUE(app);
  Env env = desk.env();
  ASSERT_TRUE(vanto::testing::eventually(
      [&] { return count(desk.db(), "SELECT count(*) FROM heartbeat WHERE title = 'roomy'") == 1; },
      30s));
  {
    auto beat = cli({"beat", "--tool", "shell", "--project-folder", "/w/before"}, env);
    ASSERT_EQ(beat.wait(60s), 0) << contents(tmp / "cli.err");
  }

  fill(dataDir + "/filler");
  // A new title needs a new row, which has no room.
  ASSERT_TRUE(desk.retitle("roomy", "full"));
  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        return contents(tmp / "vanto.err").find("insert failed: database or disk is full") !=
               std::string::npos;
      },
      30s))
      << contents(tmp / "vanto.err");
  {
    auto beat = cli({"beat", "--tool", "shell", "--project-folder", "/w/full", "--force"}, env);
    EXPECT_EQ(beat.wait(60s), 2);
    std::string err = contents(tmp / "cli.err");
    EXPECT_EQ(err.rfind("beat: ", 0), 0u) << err;
    EXPECT_NE(err.find("full"), std::string::npos) << err;
  }
  EXPECT_EQ(count(desk.db(), "SELECT count(*) FROM heartbeat WHERE title = 'roomy'"), 1);
  EXPECT_EQ(count(desk.db(), "SELECT count(*) FROM heartbeat WHERE project LIKE '%/w/before'"), 1);

  // Room again: the app records the front window without being told, and
  // the next beat gets through.
  ASSERT_EQ(::unlink((dataDir + "/filler").c_str()), 0);
  EXPECT_TRUE(vanto::testing::eventually(
      [&] { return count(desk.db(), "SELECT count(*) FROM heartbeat WHERE title = 'full'") == 1; },
      30s))
      << contents(tmp / "vanto.err");
  {
    auto beat = cli({"beat", "--tool", "shell", "--project-folder", "/w/after", "--force"}, env);
    EXPECT_EQ(beat.wait(60s), 0) << contents(tmp / "cli.err");
  }
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0);
  EXPECT_EQ(integrity(desk.db()), "ok");
  EXPECT_EQ(count(desk.db(), "SELECT count(*) FROM heartbeat WHERE title = 'roomy'"), 1);
}

}  // namespace
}  // namespace soak
