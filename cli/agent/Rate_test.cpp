#include "cli/agent/Rate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

constexpr int64_t kNow = 1'700'000'000;

class RateTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp.path()};
};

TEST_F(RateTest, FileNamedByTheKeysDigest) {
  std::string err;
  // SHA-1("claude:/p") begins 146477a4 (as `printf claude:/p | sha1sum` shows).
  EXPECT_EQ(rateFile("claude:/p", &err), tmp / "state/beat-146477a4.json");
  EXPECT_TRUE(common::isDirectory(tmp / "state"));
}

TEST_F(RateTest, OncePerMinuteUnlessTheFolderChanges) {
  EXPECT_TRUE(ShouldSend("claude:/p", "/p", false, kNow));  // nothing recorded yet
  mode_t old = ::umask(022);
  MarkSent("claude:/p", "/p", kNow);
  ::umask(old);
  std::string err, text, path = rateFile("claude:/p", &err);
  ASSERT_TRUE(common::readFile(path, &text, &err)) << err;
  EXPECT_EQ(text, "{\"lastHeartbeatAt\":1700000000,\"lastEntity\":\"/p\"}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_FALSE(ShouldSend("claude:/p", "/p", false, kNow + 59));
  EXPECT_FALSE(ShouldSend("claude:/p", "", false, kNow + 10));  // no entity: only time counts
  EXPECT_TRUE(ShouldSend("claude:/p", "/p", false, kNow + 60));
  EXPECT_TRUE(ShouldSend("claude:/p", "/q", false, kNow + 1));
  EXPECT_TRUE(ShouldSend("claude:/p", "/p", true, kNow + 1));
  EXPECT_TRUE(ShouldSend("claude:/other", "/p", false, kNow + 1));  // its own file

  MarkSent("shell:tty1", "", kNow);  // an empty entity is left out of the file
  ASSERT_TRUE(common::readFile(rateFile("shell:tty1", &err), &text, &err));
  EXPECT_EQ(text, "{\"lastHeartbeatAt\":1700000000}");
  EXPECT_FALSE(ShouldSend("shell:tty1", "", false, kNow + 1));
}

TEST_F(RateTest, UnusableStateMeansSend) {
  std::string err, path = rateFile("claude:/p", &err);
  const std::string damaged[] = {
      "",
      "{",
      "not json",
      "[]",
      "{\"lastHeartbeatAt\":\"1700000000\",\"lastEntity\":\"/p\"}",
      "{\"lastHeartbeatAt\":1700000000.5,\"lastEntity\":\"/p\"}",
      "{\"lastHeartbeatAt\":1700000000,\"lastEntity\":7}",
      std::string("{\"lastHeartbeatAt\":1700000000,\0", 31),
      "\xff\xfe{}",
  };
  for (const std::string& text : damaged) {
    ASSERT_TRUE(common::writeFile(path, text, 0644, &err));
    EXPECT_TRUE(ShouldSend("claude:/p", "/p", false, kNow + 1)) << text;
  }
  // Every truncation of a good file sends too, except the whole file.
  const std::string good = "{\"lastHeartbeatAt\":1700000000,\"lastEntity\":\"/p\"}";
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_TRUE(common::writeFile(path, good.substr(0, n), 0644, &err));
    EXPECT_TRUE(ShouldSend("claude:/p", "/p", false, kNow + 1)) << n;
  }
  ASSERT_TRUE(common::writeFile(path, good, 0644, &err));
  EXPECT_FALSE(ShouldSend("claude:/p", "/p", false, kNow + 1));
  // A directory in the file's place cannot be read: send, and marking fails quietly.
  ::unlink(path.c_str());
  ASSERT_TRUE(common::makeDirs(path, 0755, &err));
  EXPECT_TRUE(ShouldSend("claude:/p", "/p", false, kNow + 1));
  MarkSent("claude:/p", "/p", kNow);
  EXPECT_TRUE(common::isDirectory(path));
}

TEST_F(RateTest, NoStateDirectoryMeansSendAndMarkingIsIgnored) {
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "state", "a file, not a directory", 0644, &err));
  EXPECT_EQ(rateFile("claude:/p", &err), "");
  EXPECT_FALSE(err.empty());
  MarkSent("claude:/p", "/p", kNow);
  EXPECT_TRUE(ShouldSend("claude:/p", "/p", false, kNow + 1));
  std::string text;
  ASSERT_TRUE(common::readFile(tmp / "state", &text, &err));
  EXPECT_EQ(text, "a file, not a directory");
}

}  // namespace
}  // namespace cli::agent
