#include "common/PortOwners.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace common {
namespace {

// Tables in the kernel's own layout: a listener (state 0A) on 8080 for
// IPv4 by uid 1000 and for IPv6 by uid 65534, a connection still closing on
// 8080 (state 06) by uid 0, and a listener on 8081.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "11 1 0 100 0 0 10 0\n"
    "   1: 0100007F:1F90 0100007F:A000 06 00000000:00000000 03:00000A00 00000000     0        0 "
    "0 3 0\n"
    "   2: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "12 1 0 100 0 0 10 0\n";
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000 65534        0 13 1 0 100 0 0 10 0\n";

TEST(PortOwnersTest, ListenersOfBothTablesCountAndClosingConnectionsDoNot) {
  vanto::testing::TempDir tmp;
  std::string err;
  ASSERT_TRUE(writeFileAtomic(tmp / "tcp", kTcp, 0644, &err)) << err;
  ASSERT_TRUE(writeFileAtomic(tmp / "tcp6", kTcp6, 0644, &err)) << err;
  EXPECT_EQ(portListeners(8080, tmp.path()), (std::vector<uid_t>{1000, 65534}));
  EXPECT_FALSE(portHeldOnlyBy(1000, 8080, tmp.path())) << "another user holds [::1]";
  EXPECT_TRUE(portHeldOnlyBy(1000, 8081, tmp.path()));
  EXPECT_TRUE(portHeldOnlyBy(1000, 8082, tmp.path())) << "a free port is nobody else's";
  EXPECT_FALSE(portListening(8082, tmp.path()));
  EXPECT_TRUE(portListeners(8080, tmp / "missing").empty());
}

TEST(PortOwnersTest, AListeningSocketOfThisProcessIsSeenAsThisUsers) {
  vanto::testing::ListeningSocket listener;
  int port = listener.port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(portListeners(port), std::vector<uid_t>{::geteuid()});
  EXPECT_TRUE(portHeldOnlyBy(::geteuid(), port));
  EXPECT_FALSE(portHeldOnlyBy(::geteuid() + 1, port));
  listener.close();
  EXPECT_FALSE(portListening(port));
}

}  // namespace
}  // namespace common
