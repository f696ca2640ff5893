#pragma once
// A vanto-devserver of the test's own, on a free port of 127.0.0.1, stopped
// when the object goes out of scope. Tests of both programs point their
// clients at url() and steer or inspect the server through its control routes.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "testing/ListeningProgram.hpp"

namespace vanto::testing {

class DevServer : public ListeningProgram {
 public:
  // A key the server accepts unless the test passes accounts of its own.
  static constexpr const char* kKey = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX";

  // Extra command-line arguments follow "--port 0"; without any "--account"
  // among them the server knows kKey (test@example.com).
  explicit DevServer(std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {std::string(VANTO_BIN_DIR) + "/vanto-devserver", "--port",
                                     "0"};
    bool hasAccount = false;
    for (const auto& a : args) hasAccount |= a.rfind("--account", 0) == 0;
    if (!hasAccount)
      args.insert(args.end(), {"--account", std::string(kKey) + ",test@example.com"});
    argv.insert(argv.end(), args.begin(), args.end());
    start("vanto-devserver", argv);
  }

  // Adds a rule of misbehaviour: {"count", "path", "status", "body", "body_repeat",
  // "content_type", "delay_ms", "close"}; see tools/devserver/Faults.hpp.
  bool fault(const nlohmann::json& rule) { return post("/__control/fault", rule); }
  bool addAccount(const std::string& key, const std::string& email, const std::string& name = "") {
    return post("/__control/account", {{"key", key}, {"email", email}, {"name", name}});
  }
  bool setLatest(const std::string& version, const std::string& url) {
    return post("/__control/latest", {{"version", version}, {"url", url}});
  }
  bool reset() { return post("/__control/reset", nlohmann::json::object()); }
  // Every API request received so far: {"method", "path", "target", "headers", "body"}.
  nlohmann::json requests() { return get("/__control/requests"); }
  // Every stored heartbeat: {"key", "device", "row"}.
  nlohmann::json heartbeats() { return get("/__control/heartbeats"); }

 private:
  bool post(const std::string& path, const nlohmann::json& body) {
    httplib::Client c("127.0.0.1", port());
    auto res = c.Post(path.c_str(), body.dump(), "application/json");
    return res && res->status == 200;
  }
  nlohmann::json get(const std::string& path) {
    httplib::Client c("127.0.0.1", port());
    auto res = c.Get(path.c_str());
    if (!res || res->status != 200) return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
  }
};

}  // namespace vanto::testing
