#pragma once
// Who listens on a TCP port of this machine, read from the kernel's socket
// tables. Both programs send the owner-only key to this computer's server only
// while every socket listening on its port is this OS user's: "localhost" may
// reach [::1] or 127.0.0.1, and another user may hold either of them.

#include <sys/types.h>

#include <string>
#include <vector>

namespace common {

// The owners of the sockets listening on the port (IPv4 and IPv6), one for
// each socket; tables that cannot be read count as holding none.
std::vector<uid_t> portListeners(int port, const std::string& procNet = "/proc/net");
// True when a socket of this machine listens on the port.
bool portListening(int port, const std::string& procNet = "/proc/net");
// True when no socket listening on the port belongs to another user than
// `self` (an unheld port is nobody else's either).
bool portHeldOnlyBy(uid_t self, int port, const std::string& procNet = "/proc/net");

}  // namespace common
