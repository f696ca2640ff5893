#pragma once
// The real vanto on an X session of its own (Xvfb and openbox), logind played
// by a stand-in on a private bus, and vanto-devserver as its account server:
// the app samples an xterm in front and uploads what it records.

#include <memory>

#include "app/platform/linux/testing/LogindStandin.hpp"
#include "testing/PrivateBus.hpp"
#include "testing/TempDir.hpp"
#include "testing/XSession.hpp"
#include "tests/soak/Soak.hpp"

namespace soak {

class AppDesktop {
 public:
  // `dataDir` may lie outside `tmp` (on a filesystem of the test's own).
  explicit AppDesktop(const vanto::testing::TempDir& tmp, std::string dataDir = "")
      : tmp_(tmp), dataDir_(dataDir.empty() ? tmp / "data" : dataDir) {}

  // False with a reason when the desktop could not be set up.
  bool setUp(std::string* why) {
    if (!x_.ok()) return *why = x_.diagnostics(), false;
    if (!server_.ok()) return *why = server_.error(), false;
    for (const char* d : {"home", "config/vanto.zarn", "runtime", "bus"})
      if (!common::makeDirs(tmp_ / d, 0700, why)) return false;
    if (!common::makeDirs(dataDir_, 0700, why)) return false;
    bus_ = std::make_unique<vanto::testing::PrivateBus>(tmp_ / "bus");
    logind_ = std::make_unique<app::testing::LogindStandin>(*bus_, tmp_ / "bus");
    return common::writeFile(dataDir_ + "/vanto.key", std::string(server_.kKey) + "\n", 0600,
                             why) &&
           common::writeFile(dataDir_ + "/tracked", "debian-xterm\n", 0644, why) &&
           common::writeFile(tmp_ / "config/vanto.zarn/Vanto.json",
                             "{\"onboarded\": true, \"serverURL\": \"" + server_.url() + "\"}",
                             0600, why);
  }

  // The environment of the app and of every CLI beside it.
  Env env() const {
    return {{"DISPLAY", x_.display()},
            {"XAUTHORITY", std::nullopt},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"XDG_SESSION_ID", "c1"},
            {"XDG_RUNTIME_DIR", tmp_ / "runtime"},
            {"HOME", tmp_ / "home"},
            {"XDG_CONFIG_HOME", tmp_ / "config"},
            {"XDG_DATA_HOME", tmp_ / "home/.local/share"},
            {"ZARN_VANTO_DIR", dataDir_},
            {"ZARN_VANTO_STANDALONE", std::nullopt},
            {"ZARN_VANTO_DEBUG", std::nullopt},
            {"ZARN_VANTO_SERVER", server_.url()}};
  }

  // An xterm in front, so that every sample records it.
  bool frontXterm(const std::string& title) {
    x_.start({"xterm", "-T", title, "-e", "sleep", "3600"});
    auto id = x_.waitForWindow(title);
    if (!id) return false;
    return x_.run({"xdotool", "windowactivate", "--sync", std::to_string(*id)}).has_value();
  }

  // Renames the window titled `from`: a new title starts a new row.
  bool retitle(const std::string& from, const std::string& to) {
    auto id = x_.waitForWindow(from);
    return id && x_.run({"xdotool", "set_window", "--name", to, std::to_string(*id)}).has_value();
  }

  // Starts the app and waits until every launch step ran.
  std::unique_ptr<vanto::testing::Child> start(const Env& extra = {}) {
    ::unlink((dataDir_ + "/vanto.sock").c_str());
    Env e = env();
    for (const auto& [k, v] : extra) e[k] = v;
    auto app = std::make_unique<vanto::testing::Child>(std::vector<std::string>{kBin + "/vanto"}, e,
                                                       tmp_ / "vanto.out", tmp_ / "vanto.err");
    EXPECT_TRUE(vanto::testing::eventually(
        [&] {
          return common::pathExists(dataDir_ + "/vanto.sock") &&
                 log().find("started") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << contents(tmp_ / "vanto.err") << log();
    return app;
  }

  std::string log() const { return contents(dataDir_ + "/vanto.log"); }
  const std::string& dataDir() const { return dataDir_; }
  std::string db() const { return dataDir_ + "/vanto.db"; }
  vanto::testing::DevServer& server() { return server_; }

 private:
  const vanto::testing::TempDir& tmp_;
  std::string dataDir_;
  vanto::testing::XSession x_;
  vanto::testing::DevServer server_;
  std::unique_ptr<vanto::testing::PrivateBus> bus_;
  std::unique_ptr<app::testing::LogindStandin> logind_;
};

}  // namespace soak
