#pragma once
// A real X session for tests: Xvfb on a display of its own, the openbox
// window manager, and X clients started on it. The server can be killed and
// started again on the same display, as a crash and restart would.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace vanto::testing {

class XSession {
 public:
  // Starts Xvfb and openbox; ok() tells whether both came up.
  XSession() {
    // High numbers, away from the low ones `Xvfb -displayfd` hands out to
    // others on this machine.
    for (int i = 0; i < 50 && display_.empty(); ++i) {
      int n = 100 + (::getpid() * 7 + i * 13) % 800;
      if (taken(n)) continue;
      if (startServerOn(n)) display_ = ":" + std::to_string(n);
    }
    ok_ = !display_.empty() && startWindowManager();
  }
  ~XSession() {
    clients_.clear();
    wm_.reset();
    stopServer(SIGTERM);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  // What the server and the window manager wrote, for a failure message.
  std::string diagnostics() const {
    std::string text = "display " + display_ + "\n", part, err;
    for (const char* name : {"xvfb.err", "wm.err", "run.err"})
      if (common::readFile(dir_ / name, &part, &err)) text += std::string(name) + ":\n" + part;
    return text;
  }
  const std::string& display() const { return display_; }

  // Ends the server the hard way (SIGKILL) or politely; the window manager
  // and the clients lose their connection and go with it.
  void stopServer(int sig = SIGKILL) {
    if (!server_) return;
    server_->signal(sig);
    server_->wait(std::chrono::seconds(10));
    server_.reset();
  }
  // Starts the server again on the same display, with its window manager.
  bool restartServer() {
    clients_.clear();
    wm_.reset();
    stopServer();
    ok_ = startServerOn(std::stoi(display_.substr(1))) && startWindowManager();
    return ok_;
  }

  // Starts an X client on the session; it ends with the session.
  Child& start(const std::vector<std::string>& argv) {
    std::string log = dir_ / ("client" + std::to_string(clients_.size()));
    clients_.push_back(std::make_unique<Child>(withPath(argv), env(), log + ".out", log + ".err"));
    return *clients_.back();
  }

  // Runs a command (xdotool, xprop) to its end; its output, or none when it
  // failed or did not end within 10 seconds.
  std::optional<std::string> run(const std::vector<std::string>& argv) {
    Child c(withPath(argv), env(), dir_ / "run.out", dir_ / "run.err");
    if (c.wait(std::chrono::seconds(10)) != 0) return std::nullopt;
    std::string out, err;
    common::readFile(dir_ / "run.out", &out, &err);
    return out;
  }

  // The id of the window titled exactly `title`, once it exists.
  std::optional<uint32_t> waitForWindow(const std::string& title) {
    std::optional<uint32_t> id;
    eventually(
        [&] {
          auto out = run({"xdotool", "search", "--name", "^" + title + "$"});
          if (out && !out->empty()) id = static_cast<uint32_t>(std::stoul(*out));
          return id.has_value();
        },
        std::chrono::seconds(20));
    return id;
  }

 private:
  static bool taken(int n) {
    return common::pathExists("/tmp/.X" + std::to_string(n) + "-lock") ||
           common::pathExists("/tmp/.X11-unix/X" + std::to_string(n));
  }

  // The programs are found on PATH like a shell would; posix_spawn does not search.
  static std::vector<std::string> withPath(std::vector<std::string> argv) {
    if (argv[0].find('/') != std::string::npos) return argv;
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
      if (::access((std::string(dir) + "/" + argv[0]).c_str(), X_OK) == 0) {
        argv[0] = std::string(dir) + "/" + argv[0];
        break;
      }
    return argv;
  }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"DISPLAY", display_}, {"XAUTHORITY", std::nullopt}};
  }

  // Xvfb writes the display number to -displayfd once it takes connections.
  // -noreset: a reset (when the last client leaves) would write it again, to a
  // pipe nobody reads any more, and end the server.
  bool startServerOn(int n) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::fcntl(fds[1], F_SETFD, 0);  // the server inherits the write end
    server_ = std::make_unique<Child>(
        withPath({"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-noreset", "-screen", "0",
                  "1024x768x24", "-displayfd", std::to_string(fds[1])}),
        std::map<std::string, std::optional<std::string>>{}, dir_ / "xvfb.out", dir_ / "xvfb.err");
    ::close(fds[1]);
    // The number and its newline come in two writes; closing our end before
    // the second would end the server.
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) != 1) continue;
      char buf[16];
      ssize_t r = ::read(fds[0], buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    bool ready = got.find('\n') != std::string::npos;
    ::close(fds[0]);
    if (!ready) server_.reset();
    return ready;
  }

  bool startWindowManager() {
    wm_ = std::make_unique<Child>(withPath({"openbox", "--sm-disable"}), env(), dir_ / "wm.out",
                                  dir_ / "wm.err");
    return eventually(
        [&] {
          auto out = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
          return out && out->find("window id") != std::string::npos;
        },
        std::chrono::seconds(20));
  }

  TempDir dir_;
  std::string display_;
  bool ok_ = false;
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> wm_;
  std::vector<std::unique_ptr<Child>> clients_;
};

}  // namespace vanto::testing
