#pragma once
// The CLI's HTTP client (libcurl): one per `upload` command. Every request has
// an overall time limit, verifies TLS peers, speaks only http and https,
// follows no redirect, and is aborted when its Context is cancelled. Only a
// bounded prefix of a response body is kept; the rest is not read.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>

#include "cli/upload/Context.hpp"
#include "cli/upload/Request.hpp"

namespace cli::upload {

struct Response {
  bool ok = false;    // an HTTP response arrived; otherwise `error` says why not
  std::string error;  // transport error: no connection, time-out, cancelled
  int status = 0;
  std::string body;  // at most the limit for this status
};

// How many bytes of the body to keep for a given status.
using BodyLimit = std::function<size_t(int status)>;

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Response Do(const Request& req, const Context& ctx, const BodyLimit& limit);

 private:
  std::chrono::milliseconds timeout_;
  CURLM* multi_;  // keeps connections alive between the batches of `upload --loop`
};

}  // namespace cli::upload
