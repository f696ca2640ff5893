#include "app/core/Paths.hpp"

#include <gtest/gtest.h>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

TEST(Paths, DataDirectoryRule) {
  EXPECT_EQ(AppPaths::resolve(nullptr, "/home/u").dataDir, "/home/u/.vanto.zarn");
  EXPECT_EQ(AppPaths::resolve("", "/home/u").dataDir, "/home/u/.vanto.zarn");
  EXPECT_EQ(AppPaths::resolve("~/x/", "/home/u").dataDir, "~/x/") << "used verbatim";
}

TEST(Paths, FileNames) {
  AppPaths p = AppPaths::resolve("/d", "/home/u");
  EXPECT_EQ(p.dbPath, "/d/vanto.db");
  EXPECT_EQ(p.keyPath, "/d/vanto.key");
  EXPECT_EQ(p.devicePath, "/d/device");
  EXPECT_EQ(p.trackedPath, "/d/tracked");
  EXPECT_EQ(p.trackedSitesPath, "/d/tracked-sites.json");
  EXPECT_EQ(p.lockPath, "/d/daemon.lock");
  EXPECT_EQ(p.logPath, "/d/vanto.log");
}

TEST(Paths, HomeIsHomeVariableThenPasswordDatabase) {
  EXPECT_EQ(userHome("/tmp/h", "/home/u"), "/tmp/h");
  EXPECT_EQ(userHome("", "/home/u"), "/home/u");
  EXPECT_EQ(userHome(nullptr, "/home/u"), "/home/u");
}

// Where $HOME and the password database differ, the data directory follows
// $HOME, except for a user whose data is already in the other home.
TEST(Paths, DataStaysWhereAnEarlierVersionPutIt) {
  vanto::testing::TempDir tmp;
  const std::string env = tmp / "env", pw = tmp / "pw";
  ASSERT_TRUE(common::makeDirs(env, 0755, nullptr));
  ASSERT_TRUE(common::makeDirs(pw, 0755, nullptr));
  auto database = [](const std::string& home) {
    ASSERT_TRUE(common::makeDirs(home + "/.vanto.zarn", 0700, nullptr));
    ASSERT_TRUE(common::writeFileAtomic(home + "/.vanto.zarn/vanto.db", "", 0600, nullptr));
  };
  EXPECT_EQ(dataHome(env, pw), env) << "a new user";
  EXPECT_EQ(dataHome(env, ""), env);
  ASSERT_TRUE(common::makeDirs(pw + "/.vanto.zarn", 0700, nullptr));
  EXPECT_EQ(dataHome(env, pw), env) << "an empty folder is no one's data";
  database(pw);
  EXPECT_EQ(dataHome(env, pw), pw) << "an existing user";
  // What vanto-cli leaves under $HOME when a hook tests the lock there.
  ASSERT_TRUE(common::makeDirs(env + "/.vanto.zarn/state", 0700, nullptr));
  EXPECT_EQ(dataHome(env, pw), pw) << "the existing user's data stays where it is";
  database(env);
  EXPECT_EQ(dataHome(env, pw), env) << "both: the one $HOME names";
}

}  // namespace
}  // namespace app
