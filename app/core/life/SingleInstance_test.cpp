#include "app/core/life/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/core/testing/LogCapture.hpp"
#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

using vanto::testing::contents;

// Another copy holding the lock with `content` in the file.
class OtherCopy {
 public:
  OtherCopy(const std::string& path, std::string_view content) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  ~OtherCopy() { ::close(fd_); }

 private:
  int fd_ = -1;
};

TEST(SingleInstance, TakesTheLockWritesItsPidAndRefusesTheNextCopy) {
  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data/nested").c_str(), "/nonexistent");
  // A pid left behind by an ended copy does not hold anyone back.
  std::string err;
  common::makeDirs(paths.dataDir, 0755, &err);
  common::writeFile(paths.lockPath, "99999999 stale\n", 0644, &err);

  EXPECT_EQ(acquireSingleInstanceLock(paths), std::nullopt);
  EXPECT_EQ(contents(paths.lockPath), std::to_string(::getpid()) + "\n");
  // A second open of the file is another copy as far as flock is concerned.
  EXPECT_EQ(acquireSingleInstanceLock(paths), ::getpid());
  EXPECT_EQ(contents(paths.lockPath), std::to_string(::getpid()) + "\n");
}

TEST(SingleInstance, RunningCopyPidFromTheFileContent) {
  struct Case {
    std::string content;
    int32_t pid;
  };
  const Case cases[] = {
      {"4242\n", 4242},
      {"  4242 \r\n", 4242},
      {"+17", 17},
      {"-5", -5},
      {std::string("88\0junk", 7), 88},
      {"", -1},
      {"\n", -1},
      {"12ab", -1},
      {"+-5", -1},
      {"++5", -1},
      {"2147483647", 2147483647},
      {"2147483648", -1},
      {std::string(40, '1'), -1},         // only 31 bytes are read, too large anyway
      {std::string(31, ' ') + "77", -1},  // the number lies past the bytes read
  };
  for (const Case& c : cases) {
    TempDir tmp;
    AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
    OtherCopy other(paths.lockPath, c.content);
    EXPECT_EQ(acquireSingleInstanceLock(paths), c.pid) << c.content;
    EXPECT_EQ(contents(paths.lockPath), c.content) << "the refused copy leaves the file alone";
  }
}

TEST(SingleInstance, UnopenableLockFileLogsAndGivesMinusOne) {
  TempDir tmp;
  AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
  std::string err;
  ASSERT_TRUE(common::makeDirs(paths.lockPath, 0755, &err));  // a directory in its place
  testing::LogCapture logs;
  EXPECT_EQ(acquireSingleInstanceLock(paths), -1);
  EXPECT_EQ(logs.messages(),
            std::vector<std::string>{"cannot open " + paths.lockPath + ": Is a directory"});
  EXPECT_EQ(refusalMessage(-1), "another instance is running (pid -1); quitting");
}

TEST(SingleInstance, ForwardedArgumentsSurviveTheMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"vantozarn://sites"},
      {"vantozarn://settings", "", "a b\tc", "vantozarn://nope?x=1"},
  };
  for (const auto& args : cases)
    EXPECT_EQ(decodeForwardedArguments(encodeForwardedArguments(args)), args);
  // A sender that died mid-argument: the cut piece is dropped.
  EXPECT_EQ(decodeForwardedArguments(std::string("one\0tw", 6)), std::vector<std::string>{"one"});
  std::string huge(kMaxForwardMessage + 10, 'x');
  EXPECT_TRUE(decodeForwardedArguments(huge + '\0').empty());
}

}  // namespace
}  // namespace app
