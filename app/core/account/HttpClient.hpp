#pragma once
// The app's HTTP seam. A request is sent off the main thread and its
// completion is handed back to the main thread through the Scheduler, so the
// callers never see another thread. Nothing is kept between requests: no
// cookies, no cache.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Scheduler.hpp"

namespace app {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT"
  std::string url;
  HttpHeaders headers;  // sent in this order
  std::string body;     // sent when not empty
  // Limit for this request; zero leaves the client's own.
  std::chrono::milliseconds timeout{0};
};

// Either a transport error (no HTTP response at all: no connection, time-out,
// refused) with its description, or an HTTP status with the body.
struct HttpResponse {
  bool transportError = false;
  std::string error;
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  using Completion = std::function<void(HttpResponse)>;
  virtual ~HttpClient() = default;
  // Starts the request and returns at once; `done` runs later on the main
  // thread. Requests are independent and may overlap.
  virtual void send(HttpRequest request, Completion done) = 0;
};

// libcurl's multi interface on one worker thread, both started by the first
// request. Destroying the client abandons requests still running; their
// completions never run.
class CurlHttpClient : public HttpClient {
 public:
  // A response larger than this is treated as a transport error: no answer of
  // the account server comes near it, and the body is held in memory.
  static constexpr size_t kMaxBody = 16 * 1024 * 1024;

  explicit CurlHttpClient(Scheduler& scheduler,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void send(HttpRequest request, Completion done) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
