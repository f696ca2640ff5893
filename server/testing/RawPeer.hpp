#pragma once
// TCP peers of a test's own, each from an address of 127.0.0.0/8 it chooses,
// sending raw bytes and reading what comes back: what an idle, a slow or a
// hostile client does to a server, which an HTTP client library would not.
// Crowd keeps many of them connected while a test or a benchmark measures
// an ordinary request beside them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vanto::testing {

// A peer address of its own for peer number `i`: 127.1.x.y.
inline std::string loopbackPeer(int i) {
  return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// Raises this process's open-file limit to at least `n` if the hard limit allows.
inline bool raiseOpenFiles(rlim_t n) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= n) return true;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < n) return false;
  r.rlim_cur = n;
  return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

// The most resident memory process `pid` has had, in bytes (VmHWM), or -1.
inline long peakRss(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return -1;
}

class RawPeer {
 public:
  // Connects within `timeout`, or is not ok(): a server whose listen queue
  // is full leaves a connect waiting for minutes.
  RawPeer(const std::string& from, int port,
          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    bool connected = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 ||
                      (errno == EINPROGRESS && writable(timeout)));
    int error = 0;
    socklen_t len = sizeof error;
    if (!connected || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // All of `bytes`, or false once the connection is gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool writable(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }

  bool readable(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }

  // What arrives within `timeout`; sets closed() when the server ends the
  // connection (an orderly close or a reset).
  std::string receive(std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (!readable(std::max(left, std::chrono::milliseconds(0)))) break;
      char buf[16384];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) closed_ = true;
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (left.count() <= 0) break;
    }
    return got;
  }

  // Until a whole answer (head and Content-Length's body) arrived, the server
  // closed, or `timeout` passed.
  std::string answer(std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline && !complete(got))
      got += receive(std::chrono::milliseconds(50));
    return got;
  }

  // Until what arrived holds `needle`, the server closed, or `timeout` passed.
  std::string until(const std::string& needle, std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline &&
           got.find(needle) == std::string::npos)
      got += receive(std::chrono::milliseconds(50));
    return got;
  }

  bool closed() const { return closed_; }

 private:
  static bool complete(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t at = answer.find("Content-Length: ");
    if (at == std::string::npos || at > end) return true;
    return answer.size() >= end + 4 + std::stoul(answer.substr(at + 16));
  }

  int fd_ = -1;
  bool closed_ = false;
};

// Connections that hold a server's places: `idle` ones that connect and send
// nothing, and `slow` ones that send a request's head one line at a time, a
// line every `every`, never finishing it. Each is a peer of its own.
class Crowd {
 public:
  Crowd(int port, int idle, int slow, std::chrono::milliseconds every) : every_(every) {
    for (int i = 0; i < idle; ++i)
      idle_.push_back(std::make_unique<RawPeer>(loopbackPeer(i), port));
    for (int i = 0; i < slow; ++i) {
      slow_.push_back(std::make_unique<RawPeer>(loopbackPeer(idle + i), port));
      slow_.back()->send("POST /login HTTP/1.1\r\nHost: vanto\r\n");
    }
    trickler_ = std::thread([this] { trickle(); });
  }
  ~Crowd() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    trickler_.join();
  }

  // Connected in all: a server with a short listen queue leaves the rest waiting.
  int connected() const {
    int n = 0;
    for (const auto* group : {&idle_, &slow_})
      for (const auto& p : *group) n += p->ok();
    return n;
  }
  bool allConnected() const {
    for (const auto* group : {&idle_, &slow_})
      for (const auto& p : *group)
        if (!p->ok()) return false;
    return true;
  }
  // How many of the idle and of the slow peers the server has closed.
  int idleClosed() { return closedIn(idle_); }
  int slowClosed() { return closedIn(slow_); }

 private:
  int closedIn(std::vector<std::unique_ptr<RawPeer>>& peers) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (auto& p : peers) {
      if (!p->closed()) p->receive(std::chrono::milliseconds(0));
      n += p->closed();
    }
    return n;
  }

  void trickle() {
    // Bounded: at most an hour of lines, whatever the caller does.
    for (int line = 0; line < 3600; ++line) {
      std::unique_lock lock(mu_);
      if (wake_.wait_for(lock, every_, [&] { return stop_; })) return;
      for (auto& p : slow_)
        if (!p->closed()) p->send("X-Line-" + std::to_string(line) + ": still coming\r\n");
    }
  }

  const std::chrono::milliseconds every_;
  std::vector<std::unique_ptr<RawPeer>> idle_;
  std::vector<std::unique_ptr<RawPeer>> slow_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread trickler_;
};

}  // namespace vanto::testing
