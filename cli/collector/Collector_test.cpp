#include "cli/collector/Collector.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::collector {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

// flock conflicts between two opens of a file even within one process, so a
// second descriptor here stands in for the app. The end-to-end tests use a
// real second process.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Collector, LockHeldOnlyWhenAnotherHolderHasIt) {
  TempDir tmp;
  mode_t old = ::umask(022);
  EXPECT_FALSE(lockHeld(tmp / "daemon.lock"));
  EXPECT_TRUE(common::isRegularFile(tmp / "daemon.lock"));  // created empty, 0600
  EXPECT_EQ(modeOf(tmp / "daemon.lock"), 0600u);
  EXPECT_FALSE(lockHeld(tmp / "daemon.lock"));  // the test released what it took
  {
    HeldLock app(tmp / "daemon.lock");
    EXPECT_TRUE(lockHeld(tmp / "daemon.lock"));
  }
  EXPECT_FALSE(lockHeld(tmp / "daemon.lock"));
  EXPECT_FALSE(lockHeld(tmp / "missing/daemon.lock"));  // cannot be created
  ::umask(old);
}

TEST(Collector, EitherLockMeansRunning) {
  TempDir tmp;
  EXPECT_FALSE(collectorRunningIn(tmp.path()));
  EXPECT_TRUE(common::isRegularFile(tmp / "agent.lock"));
  {
    HeldLock agent(tmp / "agent.lock");
    EXPECT_TRUE(collectorRunningIn(tmp.path()));
  }
  HeldLock app(tmp / "daemon.lock");
  EXPECT_TRUE(collectorRunningIn(tmp.path()));
}

TEST(Collector, StandaloneMustBeExactlyOne) {
  TempDir tmp;
  ScopedEnv dir("ZARN_VANTO_DIR", tmp.path());
  for (const char* v : {"true", "yes", "1 ", "0", ""}) {
    ScopedEnv standalone("ZARN_VANTO_STANDALONE", v);
    EXPECT_FALSE(collectorRunning()) << v;
  }
  ScopedEnv standalone("ZARN_VANTO_STANDALONE", "1");
  EXPECT_TRUE(collectorRunning());
}

TEST(Collector, NoDataDirectoryMeansNotRunning) {
  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "file", "", 0644, &err));
  ScopedEnv dir("ZARN_VANTO_DIR", tmp / "file/data");  // a file where a directory must be
  ScopedEnv standalone("ZARN_VANTO_STANDALONE", std::nullopt);
  EXPECT_FALSE(collectorRunning());
}

}  // namespace
}  // namespace cli::collector
