#pragma once
// A built server program of a test's own (vanto-server, vanto-devserver):
// started with "--port 0", its port read from the first line it prints, its
// output kept in a temporary directory, ended when the object goes out of
// scope. The programs' wrappers derive from it and add what they steer.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace vanto::testing {

class ListeningProgram {
 public:
  ~ListeningProgram() { stop(); }
  ListeningProgram(const ListeningProgram&) = delete;
  ListeningProgram& operator=(const ListeningProgram&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What the program wrote to standard error so far.
  std::string log() const { return contents(dir_ / "err"); }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  void signal(int sig) {
    if (child_) child_->signal(sig);
  }

  // Ends the program with `sig` (SIGTERM by default) and waits: its exit
  // status, -(signal) when the signal ended it, none when it hung.
  std::optional<int> stop(int sig = SIGTERM) {
    if (!child_) return exit_;
    if (running()) child_->signal(sig);
    exit_ = child_->wait(std::chrono::seconds(10));
    child_.reset();
    return exit_;
  }

 protected:
  ListeningProgram() = default;

  // A folder of the program's own, for files the wrapper puts beside its output.
  const TempDir& dir() const { return dir_; }

  // Starts `argv` (the program first, "--port 0" among its arguments) and
  // waits for the port it prints; `name` is for the error when it does not.
  void start(const std::string& name, const std::vector<std::string>& argv) {
    child_ = std::make_unique<Child>(argv, std::map<std::string, std::optional<std::string>>{},
                                     dir_ / "out", dir_ / "err");
    eventually([&] {
      std::string out = contents(dir_ / "out");
      if (out.find('\n') == std::string::npos) return !running();
      port_ = std::atoi(out.c_str());
      return true;
    });
    if (port_ <= 0) error_ = name + " did not start: " + contents(dir_ / "err");
  }

 private:
  bool running() { return child_ && !child_->wait(std::chrono::milliseconds(0)); }

  TempDir dir_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
  std::string error_;
  std::optional<int> exit_;
};

}  // namespace vanto::testing
