#include "server/Loopback.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace server {
namespace {

bool loopbackV4(const in_addr& a) {
  return (ntohl(a.s_addr) >> 24) == 127;
}

bool proxyV4(const in_addr& a) {
  return ntohl(a.s_addr) == INADDR_LOOPBACK;
}

// Whether `address` is an IPv4 address, or an IPv4-mapped IPv6 one, that
// `v4` accepts, or the IPv6 loopback address.
template <class V4>
bool loopbackBy(const std::string& address, V4 v4rule) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return v4rule(v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  if (!IN6_IS_ADDR_V4MAPPED(&v6)) return false;
  std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
  return v4rule(v4);
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || isLoopbackPeer(host);
}

bool isLoopbackPeer(const std::string& address) {
  return loopbackBy(address, loopbackV4);
}

bool isProxyAddress(const std::string& address) {
  return loopbackBy(address, proxyV4);
}

bool forwarded(const httplib::Request& req) {
  for (const char* header : {"X-Forwarded-For", "X-Forwarded-Proto", "Forwarded", "X-Real-IP"})
    if (req.has_header(header)) return true;
  return false;
}

}  // namespace server
