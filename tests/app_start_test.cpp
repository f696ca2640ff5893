// The real vanto binary: start, database, log, and a clean exit on SIGTERM.

#include <gtest/gtest.h>

#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::TempDir;

std::map<std::string, std::optional<std::string>> appEnv(const TempDir& tmp,
                                                         const std::string& dir) {
  return {{"ZARN_VANTO_DIR", dir},
          {"HOME", tmp / "home"},
          {"XDG_CONFIG_HOME", tmp / "config"},
          {"QT_QPA_PLATFORM", "offscreen"},
          // The local server it brings up keeps off 8080.
          {"ZARN_VANTO_LOCAL_PORT", std::to_string(vanto::testing::freePort())}};
}

TEST(AppStart, OpensTheDatabaseLogsAndQuitsOnSigterm) {
  TempDir tmp;
  std::string dir = tmp / "data";
  vanto::testing::Child app({std::string(VANTO_BIN_DIR) + "/vanto"}, appEnv(tmp, dir), tmp / "out",
                            tmp / "err");
  ASSERT_GT(app.pid(), 0);
  ASSERT_TRUE(vanto::testing::eventually([&] {
    return contents(dir + "/vanto.log").find("started") != std::string::npos;
  })) << contents(tmp / "err");
  EXPECT_TRUE(common::isRegularFile(dir + "/vanto.db"));
  std::string log = contents(dir + "/vanto.log");
  EXPECT_NE(log.find(" +0000 vanto.zarn dev started. db=" + dir +
                     "/vanto.db key=none accessibility=granted\n"),
            std::string::npos)
      << log;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(std::chrono::seconds(10)), 0);
  EXPECT_EQ(contents(tmp / "out"), "");
  // The first start, before the setup wizard asked: nothing starts at login yet.
  EXPECT_FALSE(common::pathExists(tmp / "config/autostart/vanto.zarn.desktop"));
}

TEST(AppStart, UnopenableDatabaseExitsWithStatusOne) {
  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "data/vanto.db", 0755, &err));  // a directory in its place
  vanto::testing::Child app({std::string(VANTO_BIN_DIR) + "/vanto"}, appEnv(tmp, tmp / "data"),
                            tmp / "out", tmp / "err");
  EXPECT_EQ(app.wait(std::chrono::seconds(10)), 1);
  EXPECT_NE(contents(tmp / "err").find("error: cannot open db " + (tmp / "data/vanto.db")),
            std::string::npos)
      << contents(tmp / "err");
}

// --help and --version print and end at once: without a display, and
// without reaching the copy that runs (which would open its settings).
TEST(AppStart, HelpAndVersionNeedNoDisplayAndLeaveTheRunningCopyAlone) {
  TempDir tmp;
  std::string dir = tmp / "data";
  auto headless = appEnv(tmp, dir);
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    headless[name] = std::nullopt;
  auto ask = [&](const std::string& when) {
    struct Case {
      const char* arg;
      std::string startsWith;
    } cases[] = {
        {"--help", "Usage: vanto "}, {"-h", "Usage: vanto "}, {"--version", "vanto.zarn dev\n"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(when + " " + c.arg);
      std::string log = contents(dir + "/vanto.log");
      vanto::testing::Child asked({std::string(VANTO_BIN_DIR) + "/vanto", c.arg}, headless,
                                  tmp / "asked.out", tmp / "asked.err");
      EXPECT_EQ(asked.wait(std::chrono::seconds(10)), 0) << contents(tmp / "asked.err");
      EXPECT_EQ(contents(tmp / "asked.out").rfind(c.startsWith, 0), 0u)
          << contents(tmp / "asked.out");
      EXPECT_EQ(contents(tmp / "asked.err"), "");
      EXPECT_EQ(contents(dir + "/vanto.log"), log) << "the running copy was reached";
    }
  };
  ask("no copy running");
  EXPECT_FALSE(common::pathExists(dir)) << "nothing is created";

  vanto::testing::Child running({std::string(VANTO_BIN_DIR) + "/vanto"}, appEnv(tmp, dir),
                                tmp / "out", tmp / "err");
  // The local server's line is the last of the start-up: after it the log
  // stays still unless the running copy is reached.
  ASSERT_TRUE(vanto::testing::eventually([&] {
    return contents(dir + "/vanto.log").find(") answers on") != std::string::npos;
  })) << contents(tmp / "err");
  ask("a copy running");
  running.signal(SIGTERM);
  EXPECT_EQ(running.wait(std::chrono::seconds(10)), 0);
}

}  // namespace
