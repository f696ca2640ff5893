#include "app/core/store/MetaStatus.hpp"

#include <gtest/gtest.h>

#include "app/core/testing/ManualClock.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

struct TrustPlatform : Platform {
  bool trusted = false;
  std::string homeDirectory() override { return "/home/u"; }
  bool accessibilityTrusted() override { return trusted; }
  std::string hostName() override { return "host"; }
};

TEST(MetaStatus, PublishesTrustOnChangeAndSampleTimeAlways) {
  vanto::testing::TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp.path(), tmp / "vanto.db"));
  TrustPlatform platform;
  testing::ManualClock clock(1700000000.9);
  MetaStatus status(db, platform, clock);

  status.publishStatus();
  EXPECT_EQ(db.dbGetMeta("accessibility"), "0");
  EXPECT_EQ(db.dbGetMeta("last_sample_ts"), "1700000000");

  // Someone else overwrote the key; unchanged trust does not write it again.
  db.dbSetMeta("accessibility", "x");
  clock.advance(2);
  status.publishStatus();
  EXPECT_EQ(db.dbGetMeta("accessibility"), "x");
  EXPECT_EQ(db.dbGetMeta("last_sample_ts"), "1700000002");

  platform.trusted = true;
  status.publishStatus();
  EXPECT_EQ(db.dbGetMeta("accessibility"), "1");
}

}  // namespace
}  // namespace app
