#include "server/Loopback.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

// This machine is all of 127.0.0.0/8 and ::1; a local reverse proxy, whose
// X-Forwarded-For is believed and whose connections count for everyone, is
// only 127.0.0.1 and ::1, however they are written.
TEST(Loopback, ThisMachineAndTheProxyInEverySpelling) {
  struct Case {
    const char* address;
    bool thisMachine, proxy;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},
      {"::1", true, true},
      {"0:0:0:0:0:0:0:1", true, true},
      {"::ffff:127.0.0.1", true, true},
      {"127.3.0.1", true, false},
      {"::ffff:127.3.0.1", true, false},
      {"10.0.0.1", false, false},
      {"::ffff:10.0.0.1", false, false},
      {"2001:db8::1", false, false},
      {"localhost", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isLoopbackPeer(c.address), c.thisMachine) << c.address;
    EXPECT_EQ(isProxyAddress(c.address), c.proxy) << c.address;
  }
}

}  // namespace
}  // namespace server
