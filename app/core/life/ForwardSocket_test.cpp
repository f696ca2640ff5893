#include "app/core/life/ForwardSocket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "app/core/testing/LogCapture.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

TEST(ForwardSocket, ArgumentsReachTheListener) {
  TempDir tmp;
  std::string path = tmp / "vanto.sock";
  std::string err;
  // A file left by a copy that ended is replaced.
  ASSERT_TRUE(common::writeFile(path, "stale", 0644, &err));
  ForwardListener listener;
  ASSERT_TRUE(listener.listen(path, &err)) << err;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(listener.acceptOne(), std::nullopt) << "nothing waiting";
  const std::vector<std::vector<std::string>> cases = {{"vantozarn://sites"}, {}, {"a", "b c"}};
  for (const auto& args : cases) {
    ASSERT_TRUE(forwardArguments(path, args, &err)) << err;
    EXPECT_EQ(listener.acceptOne(), args);
  }
}

TEST(ForwardSocket, SenderThatNeverFinishesIsDropped) {
  TempDir tmp;
  std::string path = tmp / "vanto.sock", err;
  ForwardListener listener;
  ASSERT_TRUE(listener.listen(path, &err)) << err;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "half", 4), 4);
  EXPECT_EQ(listener.acceptOne(), std::nullopt);
  ::close(fd);
}

TEST(ForwardSocket, RefusedCopyLogsThenHandsOver) {
  TempDir tmp;
  std::string path = tmp / "vanto.sock", err;
  testing::LogCapture logs;
  EXPECT_FALSE(handOverToRunningCopy(path, 4242, {"x"}));
  ForwardListener listener;
  ASSERT_TRUE(listener.listen(path, &err)) << err;
  EXPECT_TRUE(handOverToRunningCopy(path, 4242, {"vantozarn://sites"}));
  EXPECT_EQ(listener.acceptOne(), std::vector<std::string>{"vantozarn://sites"});
  EXPECT_EQ(logs.messages(),
            (std::vector<std::string>{
                "another instance is running (pid 4242); quitting",
                "could not reach the running copy at " + path + ": No such file or directory",
                "another instance is running (pid 4242); quitting"}));
}

TEST(ForwardSocket, NobodyListening) {
  TempDir tmp;
  std::string err;
  {
    ForwardListener listener;
    ASSERT_TRUE(listener.listen(tmp / "vanto.sock", &err));
  }
  EXPECT_FALSE(common::pathExists(tmp / "vanto.sock")) << "removed with the listener";
  std::string longPath = tmp / std::string(200, 'x');
  ForwardListener listener;
  EXPECT_FALSE(listener.listen(longPath, &err));
  EXPECT_EQ(err, "socket path too long: " + longPath);
}

}  // namespace
}  // namespace app
