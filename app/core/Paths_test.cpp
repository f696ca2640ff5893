#include "app/core/Paths.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace app
