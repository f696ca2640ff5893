#pragma once
// The real vanto-server run by another OS user (nobody, uid 65534) on a port
// of its own, logging every request, for the tests that show what this
// user's programs keep from it. Starting it needs root: `ok()` is false
// otherwise, and `error()` says why.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/Files.hpp"
#include "testing/ListeningProgram.hpp"

namespace vanto::testing {

class OtherUsersServer : public ListeningProgram {
 public:
  OtherUsersServer() {
    if (::geteuid() != 0) {
      refused_ = "running a server as another user needs root";
      return;
    }
    // Its data folder lies in a folder of this test, which nobody must be able to pass through.
    std::string err, data = dir() / "nobody";
    if (::chmod(dir().path().c_str(), 0755) != 0 || !common::makeDirs(data, 0777, &err) ||
        ::chmod(data.c_str(), 0777) != 0) {
      refused_ = "cannot make nobody's data folder: " + err;
      return;
    }
    start("vanto-server as nobody", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", std::string(VANTO_BIN_DIR) + "/vanto-server",
                                     "--port", "0", "--data", data, "--log-requests"});
  }
  // Why it is not running: empty when it is.
  std::string whyNot() const { return !refused_.empty() ? refused_ : ok() ? "" : error(); }

 private:
  std::string refused_;
};

}  // namespace vanto::testing
