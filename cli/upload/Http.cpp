#include "cli/upload/Http.hpp"

#include <memory>
#include <mutex>

namespace cli::upload {
namespace {

struct Sink {
  CURL* easy = nullptr;
  const BodyLimit* limit = nullptr;
  std::string body;
  bool full = false;  // we stopped reading on purpose; not a transport error
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  size_t cap = (*sink->limit)(static_cast<int>(status));
  size_t room = cap > sink->body.size() ? cap - sink->body.size() : 0;
  if (n <= room) {
    sink->body.append(data, n);
    return n;
  }
  sink->body.append(data, room);
  sink->full = true;
  return CURL_WRITEFUNC_ERROR;  // the rest is of no use: stop the transfer here
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyFree {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  curl_multi_cleanup(multi_);
}

Response HttpClient::Do(const Request& req, const Context& ctx, const BodyLimit& limit) {
  Response res;
  if (ctx.cancelled()) {
    res.error = req.method + " \"" + req.url + "\": request cancelled";
    return res;
  }
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy || !multi_) {
    res.error = "cannot start an HTTP request";
    return res;
  }
  CURL* e = easy.get();
  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : req.headers) add(name + ": " + value);
  // Nothing of curl's own beyond Host and Content-Length: no Accept, and no
  // "Expect: 100-continue" round trip before a large body.
  add("Accept:");
  add("Expect:");

  Sink sink;
  sink.easy = e;
  sink.limit = &limit;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);

  curl_multi_add_handle(multi_, e);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (ctx.cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Wakes for network activity, curl's own timers, or the context's pipe.
    curl_waitfd cancelFd{ctx.fd(), CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi_, &cancelFd, ctx.fd() >= 0 ? 1 : 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi_, e);

  const std::string what = req.method + " \"" + req.url + "\": ";
  if (result == CURLE_ABORTED_BY_CALLBACK || (result != CURLE_OK && ctx.cancelled())) {
    res.error = what + "request cancelled";
    return res;
  }
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.full)) {
    res.error = what + (errbuf[0] ? errbuf : curl_easy_strerror(result));
    return res;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  res.ok = true;
  res.status = static_cast<int>(status);
  res.body = std::move(sink.body);
  return res;
}

}  // namespace cli::upload
