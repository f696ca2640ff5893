#pragma once
// Whether a peer is this machine: the one rule for the local account, the
// sign-up of a browser on this machine, and a reverse proxy's connections,
// which come from loopback for every visitor and say so in their headers.

#include <httplib.h>

#include <string>

namespace server {

// Whether `host`, an address to listen on, is loopback only: 127.0.0.0/8,
// ::1 or localhost. 0.0.0.0, :: and every other address are not.
bool isLoopbackHost(const std::string& host);
// Whether a TCP peer's address is loopback, an IPv4-mapped one included.
bool isLoopbackPeer(const std::string& address);
// Whether `address` is 127.0.0.1 or ::1, in any of their spellings: where a
// reverse proxy on this machine connects from. Its connections carry everyone
// behind it, and only from it is X-Forwarded-For believed. The rest of
// 127.0.0.0/8 is this machine too, but a peer of its own.
bool isProxyAddress(const std::string& address);
// Whether a proxy forwarded `req`: it names the visitor in one of these
// headers, as the sample configuration does.
bool forwarded(const httplib::Request& req);

}  // namespace server
