#pragma once
// What makes vanto-devserver a test server: every API request is recorded and
// may meet a fault first, accounts come from the command line with their keys,
// and the /__control/ routes let a test steer the server and read back what it
// received.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

#include "server/Api.hpp"
#include "server/Storage.hpp"
#include "tools/devserver/Accounts.hpp"
#include "tools/devserver/Faults.hpp"

namespace devserver {

class Controls {
 public:
  Controls(server::Storage& storage, Faults& faults);

  // Records the request, then applies the first matching fault.
  server::Wrap wrap();
  void route(server::Router& http, server::Api& api);

  // Adds the account, or gives the account that holds the key this e-mail and name.
  bool putAccount(const Account& account, std::string* err);

 private:
  void record(const httplib::Request& req);

  server::Storage& storage_;
  Faults& faults_;
  std::mutex mu_;  // guards the two below
  nlohmann::json requests_ = nlohmann::json::array();
  std::map<std::string, std::string> keys_;  // key hash → the key, to show the rows' keys
};

}  // namespace devserver
