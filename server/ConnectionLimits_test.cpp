#include "server/ConnectionLimits.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(ConnectionLimits, EachPeerHasItsShareAndTheProxyOnlyTheTotal) {
  ConnectionLimits limits(5, 2);
  EXPECT_EQ(limits.take("10.0.0.1"), Admission::ok);
  EXPECT_EQ(limits.take("10.0.0.1"), Admission::ok);
  EXPECT_EQ(limits.take("10.0.0.1"), Admission::peerFull);
  EXPECT_EQ(limits.take("10.0.0.2"), Admission::ok);
  // A local reverse proxy carries everyone's connections.
  EXPECT_EQ(limits.take("127.0.0.1"), Admission::ok);
  EXPECT_EQ(limits.take("::1"), Admission::ok);
  EXPECT_EQ(limits.open(), 5u);
  EXPECT_EQ(limits.take("::ffff:127.0.0.1"), Admission::serverFull);
  EXPECT_EQ(limits.take("10.0.0.3"), Admission::serverFull);

  limits.give("10.0.0.1");
  EXPECT_EQ(limits.take("10.0.0.3"), Admission::ok) << "a place given back is free again";
  EXPECT_EQ(limits.take("10.0.0.1"), Admission::serverFull);
  limits.give("127.0.0.1");
  EXPECT_EQ(limits.take("10.0.0.1"), Admission::ok) << "its share is free again too";
}

}  // namespace
}  // namespace server
