#pragma once
// A real Wayland session for tests: a headless sway without XWayland, and
// Wayland clients started on it. sway refuses to run as root, so it and its
// clients run as nobody, with a runtime directory of their own; the test
// process (root) reaches the display and the IPC socket by absolute path.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace vanto::testing {

class SwaySession {
 public:
  using Env = std::map<std::string, std::optional<std::string>>;
  static constexpr uid_t kUser = 65534;

  SwaySession() {
    std::string err;
    ::chmod(dir_.path().c_str(), 0711);  // the user passes through to its runtime directory
    if (!common::makeDirs(runtime(), 0700, &err) ||
        (asRoot() && ::chown(runtime().c_str(), kUser, kUser) != 0) ||
        !common::writeFile(dir_ / "config", "xwayland disable\n", 0644, &err))
      return;
    ok_ = startServer();
  }
  ~SwaySession() {
    clients_.clear();
    server_.reset();
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  bool ok() const { return ok_; }
  std::string diagnostics() const {
    std::string text, part, err;
    if (common::readFile(dir_ / "sway.err", &part, &err)) text += "sway.err:\n" + part;
    return text;
  }
  // Kills sway (and with it its clients) and starts it again in the same
  // runtime directory, where it takes the same display name.
  bool restartServer() {
    stopServer();
    ok_ = startServer();
    return ok_;
  }
  // Kills sway and its clients; restartServer() brings it back.
  void stopServer() {
    clients_.clear();
    server_.reset();
    std::error_code ec;
    std::filesystem::remove(ipc_, ec);  // named after the old process
    std::filesystem::remove(display_, ec);
    ipc_.clear();
  }

  // The absolute paths of the Wayland display and of sway's IPC socket.
  const std::string& display() const { return display_; }
  const std::string& ipcSocket() const { return ipc_; }
  std::string path(const std::string& name) const { return dir_ / name; }

  // Starts a Wayland client as the session's user (nobody when we are root); it ends with the
  // session.
  Child& start(const std::vector<std::string>& argv) {
    std::string log = dir_ / ("client" + std::to_string(clients_.size()));
    clients_.push_back(
        std::make_unique<Child>(asUser(argv), clientEnv(), log + ".out", log + ".err"));
    return *clients_.back();
  }
  // Runs a client command as the session's user to its end; whether it succeeded.
  bool run(const std::vector<std::string>& argv) {
    Child c(asUser(argv), clientEnv(), dir_ / "run.out", dir_ / "run.err");
    return c.wait(std::chrono::seconds(10)) == 0;
  }
  // A swaymsg command (or -t query) against this sway.
  bool swaymsg(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/swaymsg", "-s", ipc_});
    Child c(args, {}, dir_ / "swaymsg.out", dir_ / "swaymsg.err");
    return c.wait(std::chrono::seconds(10)) == 0;
  }

 private:
  std::string runtime() const { return dir_ / "run"; }
  bool startServer() {
    server_ = std::make_unique<Child>(asUser({"/usr/bin/sway", "-c", dir_ / "config"}),
                                      Env{{"WLR_BACKENDS", "headless"},
                                          {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                          {"XDG_RUNTIME_DIR", runtime()},
                                          {"HOME", dir_.path()},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"DISPLAY", std::nullopt},
                                          {"SWAYSOCK", std::nullopt}},
                                      dir_ / "sway.out", dir_ / "sway.err");
    return eventually(
        [&] {
          std::error_code ec;
          for (const auto& e : std::filesystem::directory_iterator(runtime(), ec)) {
            std::string name = e.path().filename();
            if (e.is_socket() && name.rfind("wayland-", 0) == 0) display_ = e.path();
            if (e.is_socket() && name.rfind("sway-ipc.", 0) == 0) ipc_ = e.path();
          }
          return !display_.empty() && !ipc_.empty() && swaymsg({"-t", "get_version"});
        },
        std::chrono::seconds(20));
  }
  Env clientEnv() const {
    return {{"XDG_RUNTIME_DIR", runtime()},
            {"WAYLAND_DISPLAY", display_},
            {"HOME", dir_.path()},
            {"DISPLAY", std::nullopt},
            {"SWAYSOCK", ipc_}};
  }
  static bool asRoot() { return ::getuid() == 0; }
  static std::vector<std::string> asUser(std::vector<std::string> argv) {
    if (argv[0].find('/') == std::string::npos) argv[0] = "/usr/bin/" + argv[0];
    if (!asRoot()) return argv;
    std::string id = std::to_string(kUser);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
  }

  TempDir dir_;
  bool ok_ = false;
  std::string display_, ipc_;
  std::unique_ptr<Child> server_;
  std::vector<std::unique_ptr<Child>> clients_;
};

}  // namespace vanto::testing
