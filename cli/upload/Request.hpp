#pragma once
// One request to the account server, built but not sent: the URL from the
// configured base and an endpoint path, and the headers every request carries,
// in the order the server documents them.

#include <string>
#include <utility>
#include <vector>

#include "cli/upload/Config.hpp"

namespace cli::upload {

struct Request {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

// Fails when the base and `path` do not form an http or https URL, or when a
// header value would carry a line break or another control character (a
// device file can hold anything; it must not add lines to the request).
bool buildRequest(const Config& cfg, const std::string& method, const std::string& path,
                  std::string body, Request* out, std::string* err);

// "Basic " and the Base64 of the key alone: no user name, no colon.
std::string basicAuthorization(const std::string& key);

}  // namespace cli::upload
