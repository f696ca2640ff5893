#include "app/core/life/ForwardSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/core/Log.hpp"
#include "app/core/life/SingleInstance.hpp"
#include "common/Files.hpp"

namespace app {
namespace {

constexpr int kReadTimeoutMs = 500;

bool socketAddress(const std::string& path, sockaddr_un* addr, std::string* err) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) {
    *err = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

ForwardListener::~ForwardListener() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

bool ForwardListener::listen(const std::string& path, std::string* err) {
  sockaddr_un addr;
  if (!socketAddress(path, &addr, err)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *err = common::errnoText(errno);
    return false;
  }
  ::unlink(path.c_str());
  // Narrowed right after binding; until then the peer check below keeps
  // other users out.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    *err = common::errnoText(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

std::optional<std::vector<std::string>> ForwardListener::acceptOne() {
  if (fd_ < 0) return std::nullopt;
  int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (conn < 0) return std::nullopt;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
    ::close(conn);
    return std::nullopt;
  }
  std::string message;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  char buf[4096];
  // One byte past the bound tells a message that is too long; nothing
  // further is taken from the sender.
  while (message.size() <= kMaxForwardMessage) {
    ssize_t n = ::read(conn, buf, std::min(sizeof buf, kMaxForwardMessage + 1 - message.size()));
    if (n > 0) {
      message.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;  // the sender is done
    if (errno == EINTR) continue;
    if (errno != EAGAIN) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{conn, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ::close(conn);
      return std::nullopt;
    }
  }
  ::close(conn);
  return decodeForwardedArguments(message);
}

bool forwardArguments(const std::string& path, const std::vector<std::string>& args,
                      std::string* err) {
  sockaddr_un addr;
  if (!socketAddress(path, &addr, err)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *err = common::errnoText(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string message = encodeForwardedArguments(args);
  std::string_view rest = message;
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = common::errnoText(errno);
      ::close(fd);
      return false;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool handOverToRunningCopy(const std::string& socketPath, int32_t pid,
                           const std::vector<std::string>& args) {
  log(refusalMessage(pid));
  std::string err;
  if (forwardArguments(socketPath, args, &err)) return true;
  log("could not reach the running copy at " + socketPath + ": " + err);
  return false;
}

}  // namespace app
