#pragma once
// A private dbus-daemon for tests, configured like a system bus (only the
// names it is told of may be owned), listening on a socket in a directory of
// the test's. It can be stopped and started again on the same address, the way
// a system bus restarts under a running app.

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/Files.hpp"
#include "testing/Process.hpp"

namespace vanto::testing {

class PrivateBus {
 public:
  // `dir` holds the configuration, the socket and the daemon's output.
  // `owners` are the well-known names clients may own.
  PrivateBus(std::string dir, std::vector<std::string> owners = {"org.freedesktop.login1"},
             bool startNow = true)
      : dir_(std::move(dir)) {
    std::string policy;
    for (const auto& name : owners) policy += "    <allow own=\"" + name + "\"/>\n";
    std::string conf =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>system</type>\n"
        "  <listen>unix:path=" +
        socketPath() +
        "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow user=\"*\"/>\n"
        "    <deny own=\"*\"/>\n" +
        policy +
        "    <allow send_type=\"method_call\"/>\n"
        "    <allow send_type=\"signal\"/>\n"
        "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
        "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
        "    <allow receive_type=\"method_call\"/>\n"
        "    <allow receive_type=\"signal\"/>\n"
        "    <allow receive_requested_reply=\"true\" receive_type=\"method_return\"/>\n"
        "    <allow receive_requested_reply=\"true\" receive_type=\"error\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
    std::string err;
    common::writeFile(dir_ + "/bus.conf", conf, 0644, &err);
    if (startNow) start();
  }

  std::string socketPath() const { return dir_ + "/system_bus_socket"; }
  std::string address() const { return "unix:path=" + socketPath(); }

  // Starts the daemon and waits until it listens; false when it did not.
  bool start() {
    ::unlink(socketPath().c_str());
    ::unlink((dir_ + "/bus.out").c_str());
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address",
                                             "--config-file=" + dir_ + "/bus.conf"},
                    std::map<std::string, std::optional<std::string>>{}, dir_ + "/bus.out",
                    dir_ + "/bus.err");
    return eventually([&] {
      std::string out, err;
      return common::readFile(dir_ + "/bus.out", &out, &err) && out.find('\n') != std::string::npos;
    });
  }

  void stop() {
    if (!daemon_) return;
    daemon_->signal(SIGTERM);
    daemon_->wait(std::chrono::seconds(10));
    daemon_.reset();
  }

 private:
  std::string dir_;
  std::optional<Child> daemon_;
};

}  // namespace vanto::testing
