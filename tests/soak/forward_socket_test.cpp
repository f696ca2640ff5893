// The running app's forward socket, from the outside: another user is kept out
// even when the file would let them in, an oversized message is read no
// further than its bound and does not hold the app up, and what the app does
// not know is ignored with a log line.

#include <sys/stat.h>

#include "tests/soak/AppDesktop.hpp"

namespace soak {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

// Sends the bytes of `file` to the socket at `path`, as the user `uid`
// unless it is ours; the exit status (0: connected; a listener that hangs up
// early is no failure to send).
std::optional<int> send(const std::string& path, const std::string& file, uid_t uid,
                        const std::string& tmp) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import socket, sys\n"
                                   "s = socket.socket(socket.AF_UNIX)\n"
                                   "s.connect(sys.argv[1])\n"
                                   "try: s.sendall(open(sys.argv[2], 'rb').read())\n"
                                   "except OSError: pass\n"
                                   "s.close()\n",
                                   path, file};
  if (uid != ::getuid())
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                               "--regid=" + std::to_string(uid), "--clear-groups"});
  return vanto::testing::Child(argv, {}, tmp + "/send.out", tmp + "/send.err").wait(60s);
}

TEST(ForwardSocket, OnlyTheOwnerIsHeardWithinTheBound) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
  TempDir tmp;
  AppDesktop desk(tmp);
  std::string why;
  ASSERT_TRUE(desk.setUp(&why)) << why;
  auto app = desk.start();
  ASSERT_TRUE(app);
  std::string sock = desk.dataDir() + "/vanto.sock";
  auto message = [&](const std::string& name, const std::string& bytes) {
    std::string path = tmp / name;
    EXPECT_TRUE(common::writeFile(path, bytes, 0644, &why)) << why;
    return path;
  };
  using namespace std::string_literals;

  // The file keeps others out...
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(desk.dataDir().c_str(), 0755), 0);
  EXPECT_NE(send(sock, message("nobody1", "vantozarn://nobody-one\0"s), 65534, tmp.path()), 0);
  // ...and were it opened to them, the peer check does.
  ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);
  EXPECT_EQ(send(sock, message("nobody2", "vantozarn://nobody-two\0"s), 65534, tmp.path()), 0)
      << contents(tmp / "send.err");
  // Past the bound nothing is read: the piece inside it is taken, the one
  // beyond it never seen; a sender of megabytes does not hold the app up.
  std::string big = "vantozarn://within\0"s;
  big += std::string(64 * 1024 - big.size() - 1, 'x') + "\0vantozarn://beyond\0"s;
  big += std::string(8 << 20, 'y');
  send(sock, message("big", big), ::getuid(), tmp.path());
  EXPECT_EQ(send(sock, message("owner", "vantozarn://owner\0"s), ::getuid(), tmp.path()), 0);

  EXPECT_TRUE(vanto::testing::eventually(
      [&] { return desk.log().find("ignoring vantozarn://owner") != std::string::npos; }, 30s))
      << desk.log();
  std::string log = desk.log();
  EXPECT_NE(log.find("ignoring vantozarn://within"), std::string::npos) << log;
  for (const char* unseen : {"nobody-one", "nobody-two", "beyond"})
    EXPECT_EQ(log.find(unseen), std::string::npos) << unseen;

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0);
}

}  // namespace
}  // namespace soak
