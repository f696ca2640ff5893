#include "app/core/life/LocalServer.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/LoopbackServer.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "common/Files.hpp"
#include "testing/ListeningProgram.hpp"
#include "testing/Process.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// The real vanto-server run by another OS user (nobody) on a port of its own.
class OtherUsersServer : public vanto::testing::ListeningProgram {
 public:
  explicit OtherUsersServer(const std::string& dataDir) {
    start("vanto-server as nobody",
          {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
           std::string(VANTO_BIN_DIR) + "/vanto-server", "--port", "0", "--data", dataDir});
  }
};

// The real vanto-server and real HTTP over loopback; only the timers are the
// test's, so that the back-off is seen without waiting for it.
class LocalServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<LocalServer> make(std::string serverPath, int port) {
    return std::make_unique<LocalServer>(
        scheduler, http, children,
        LocalServer::Config{std::move(serverPath), port, tmp / "data/vanto-server"},
        [this] { ++changes; });
  }
  // Runs completions and timers until `done` holds.
  template <class F>
  bool until(F done, std::chrono::seconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!scheduler.waitForPosted(100ms)) scheduler.advance(LocalServer::kPollPeriod);
    }
    return true;
  }

  TempDir tmp;
  vanto::testing::ScopedEnv dataHome{"XDG_DATA_HOME", tmp / "data"};
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler};
  SpawnedChildren children{scheduler};
  testing::LogCapture log;
  int changes = 0;
  const std::string serverBin = std::string(VANTO_BIN_DIR) + "/vanto-server";
};

TEST_F(LocalServerTest, StartsTheServerRestartsItWhenItDiesAndStopsItAtQuit) {
  auto local = make(serverBin, vanto::testing::freePort());
  local->ensure(true);
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::started; }))
      << local->problem();
  pid_t first = local->child().value();
  EXPECT_TRUE(common::isRegularFile(local->secretPath())) << "a loopback server keeps its secret";
  EXPECT_EQ(local->problemLine(), "");

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::failed; }));
  EXPECT_EQ(local->problemLine(),
            "This computer's server is not running: vanto-server ended with status 9");
  scheduler.advance(1);  // the first restart waits a second
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::started; }))
      << ::testing::PrintToString(log.messages());
  pid_t second = local->child().value();
  EXPECT_NE(second, first);

  local->stop();
  EXPECT_FALSE(alive(second));
  std::vector<std::string> lines;
  for (const std::string& m : log.messages())
    if (m.rfind("local server: ", 0) == 0) lines.push_back(m.substr(14, m.find(" (pid") - 14));
  EXPECT_EQ(lines, (std::vector<std::string>{"started vanto-server", "vanto-server", "vanto-server",
                                             "started vanto-server", "vanto-server",
                                             "stopped vanto-server"}))
      << "one line each: started, answers, ended, started, answers, stopped";
}

TEST_F(LocalServerTest, UsesAServerAlreadyRunningAndLeavesAnotherProgramsPortAlone) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    LocalServerState want;
  } cases[] = {
      {"vanto-server", 200, R"({"server":"vanto-server","version":"dev","local":true})",
       LocalServerState::alreadyRunning},
      {"another web server", 404, "not found", LocalServerState::failed},
      {"a look-alike", 200, R"({"server":"other"})", LocalServerState::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackServer other;
    other.server.Get(kServerInfoPath, [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    other.start();
    int port = std::stoi(other.url("").substr(other.url("").rfind(':') + 1));
    auto local = make(serverBin, port);
    local->ensure(true);
    ASSERT_TRUE(until([&] {
      return local->state() != LocalServerState::checking &&
             local->state() != LocalServerState::starting;
    }));
    EXPECT_EQ(local->state(), c.want);
    EXPECT_FALSE(local->child()) << "nothing started beside another program";
    if (c.want == LocalServerState::failed)
      EXPECT_EQ(local->problem(), "port " + std::to_string(port) +
                                      " is held by a program that is not a vanto-server");
  }
}

// A server this app did not start is asked again at each status refresh:
// once it is gone, the app brings up its own.
TEST_F(LocalServerTest, AServerThatWasRunningAndEndedIsReplacedByAChild) {
  auto running = std::make_unique<vanto::testing::ServerProcess>();
  ASSERT_TRUE(running->ok()) << running->error();
  auto local = make(serverBin, running->port());
  local->ensure(true);
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::alreadyRunning; }));
  local->recheck();
  ASSERT_TRUE(until([&] { return !scheduler.waitForPosted(200ms); }));
  EXPECT_EQ(local->state(), LocalServerState::alreadyRunning) << "still answering";
  running.reset();
  local->recheck();
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::started; }))
      << local->problem();
  EXPECT_TRUE(local->child());
  local->stop();
}

// Switched to a team's server, the app lets the child it started run on
// until quit, but does not start it again when it ends.
TEST_F(LocalServerTest, AChildThatEndsAfterTheMoveToATeamsServerIsNotStartedAgain) {
  auto local = make(serverBin, vanto::testing::freePort());
  local->ensure(true);
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::started; }))
      << local->problem();
  pid_t pid = local->child().value();
  local->ensure(false);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  const std::string ended = "ended with status 9";
  auto logged = [&] {
    for (const std::string& m : log.messages())
      if (m.find(ended) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(until(logged));
  scheduler.advance(LocalServer::kMaxRestartDelay);
  EXPECT_FALSE(scheduler.waitForPosted(300ms));
  EXPECT_EQ(local->state(), LocalServerState::team);
  EXPECT_FALSE(local->child());
}

// The app sends this computer's secret to its server: another OS user's
// vanto-server on the port is no server of this user's, however it answers.
TEST_F(LocalServerTest, AnotherUsersServerOnThePortIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "nobody", 0777, &err)) << err;
  ASSERT_EQ(::chmod((tmp / "nobody").c_str(), 0777), 0);
  OtherUsersServer other(tmp / "nobody");
  if (!other.ok()) GTEST_SKIP() << "cannot run as nobody: " << other.error();
  std::vector<uid_t> owners = portListeners(other.port());
  EXPECT_EQ(owners, std::vector<uid_t>{65534});

  auto local = make(serverBin, other.port());
  local->ensure(true);
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::failed; }));
  EXPECT_EQ(local->problemLine(), "This computer's server is not running: port " +
                                      std::to_string(other.port()) + " is held by another user");
  EXPECT_FALSE(local->child());
  EXPECT_FALSE(local->heldByThisUser());
}

TEST_F(LocalServerTest, APortThatTakesConnectionsButNeverAnswersIsNotTakenOver) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  EXPECT_TRUE(portListening(port));

  auto local = make(serverBin, port);
  local->ensure(true);
  ASSERT_TRUE(until([&] { return local->state() == LocalServerState::failed; }));
  EXPECT_EQ(local->problem(),
            "port " + std::to_string(port) + " is held by a program that is not a vanto-server");
  EXPECT_FALSE(local->child());
  ::close(fd);
  EXPECT_FALSE(portListening(port));
}

TEST_F(LocalServerTest, MissingBinaryIsSaidAndATeamServerIsNeverTouched) {
  auto missing = make(tmp / "bin/vanto-server", vanto::testing::freePort());
  missing->ensure(true);
  ASSERT_TRUE(until([&] { return missing->state() == LocalServerState::failed; }));
  EXPECT_EQ(missing->problemLine(),
            "This computer's server is not running: vanto-server is not installed beside vanto (" +
                tmp / "bin/vanto-server" + ")");

  auto team = make(serverBin, vanto::testing::freePort());
  team->ensure(false);
  EXPECT_EQ(team->state(), LocalServerState::team);
  EXPECT_FALSE(scheduler.waitForPosted(300ms)) << "no request, no child";
  EXPECT_FALSE(team->child());
}

}  // namespace
}  // namespace app
