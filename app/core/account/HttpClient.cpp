#include "app/core/account/HttpClient.hpp"

#include "app/core/account/CurlLibrary.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace app {
namespace {

struct Transfer {
  HttpRequest request;
  HttpClient::Completion done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    // Both are only ever made through the loaded library.
    if (easy) curlLibrary()->easy_cleanup(easy);
    if (headers) curlLibrary()->slist_free_all(headers);
  }
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > CurlHttpClient::kMaxBody) {
    t->tooLarge = true;
    return 0;  // makes curl abort the transfer
  }
  t->body.append(data, n);
  return n;
}

// How long the worker sleeps with no transfer running, unless woken.
constexpr int kIdleWaitMs = 3600 * 1000;

}  // namespace

struct CurlHttpClient::Impl {
  Scheduler& scheduler;
  long timeoutMs;
  const CurlLibrary* lib = nullptr;
  CURLM* multi = nullptr;

  std::mutex mu;
  std::deque<std::unique_ptr<Transfer>> incoming;  // guarded by mu
  bool stopping = false;                           // guarded by mu

  std::map<CURL*, std::unique_ptr<Transfer>> running;  // worker thread only
  std::thread worker;

  Impl(Scheduler& s, long ms) : scheduler(s), timeoutMs(ms) {}

  // The first request starts curl (and through it the TLS library) and the
  // worker: the app sends nothing in its first seconds, and a client that is
  // never used costs nothing. Called with mu held, on the sending thread.
  // False, with the reason in `err`, when libcurl cannot be loaded.
  bool startIfNeeded(std::string* err) {
    if (multi) return true;
    lib = curlLibrary(err);
    if (!lib) return false;
    multi = lib->multi_init();
    if (!multi) {
      *err = "libcurl could not start";
      return false;
    }
    worker = std::thread([this] { run(); });
    return true;
  }

  ~Impl() {
    if (!multi) return;
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    lib->multi_wakeup(multi);
    worker.join();
    for (auto& [easy, t] : running) lib->multi_remove_handle(multi, easy);
    running.clear();
    lib->multi_cleanup(multi);
  }

  void begin(std::unique_ptr<Transfer> t) {
    t->easy = lib->easy_init();
    if (!t->easy) {
      finish(std::move(t), CURLE_OUT_OF_MEMORY);
      return;
    }
    CURL* e = t->easy;
    const HttpRequest& r = t->request;
    lib->easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // The account server speaks HTTP(S); nothing else may be reached through
    // a mistyped server setting.
    lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     r.timeout.count() > 0 ? static_cast<long>(r.timeout.count()) : timeoutMs);
    lib->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
    lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, collectBody);
    lib->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (r.method == "GET") {
      lib->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      lib->easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      lib->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      lib->easy_setopt(e, CURLOPT_POSTFIELDS, r.body.c_str());
    }
    for (const auto& [name, value] : r.headers)
      t->headers = lib->slist_append(t->headers, (name + ": " + value).c_str());
    // curl would otherwise wait for "100 Continue" before sending a batch.
    t->headers = lib->slist_append(t->headers, "Expect:");
    lib->easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (lib->multi_add_handle(multi, e) != CURLM_OK) {
      finish(std::move(t), CURLE_FAILED_INIT);
      return;
    }
    running.emplace(e, std::move(t));
  }

  void finish(std::unique_ptr<Transfer> t, CURLcode result) {
    HttpResponse response;
    if (t->tooLarge) {
      response.transportError = true;
      response.error = "response too large";
    } else if (result != CURLE_OK) {
      response.transportError = true;
      response.error = t->errorText[0] ? t->errorText : lib->easy_strerror(result);
    } else {
      long status = 0;
      lib->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      response.status = static_cast<int>(status);
      response.body = std::move(t->body);
    }
    scheduler.post([done = std::move(t->done), response = std::move(response)]() mutable {
      done(std::move(response));
    });
  }

  void run() {
    while (true) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(mu);
        if (stopping) return;
        fresh.swap(incoming);
      }
      for (auto& t : fresh) begin(std::move(t));

      int stillRunning = 0;
      lib->multi_perform(multi, &stillRunning);
      int queued = 0;
      while (CURLMsg* m = lib->multi_info_read(multi, &queued)) {
        if (m->msg != CURLMSG_DONE) continue;
        CURL* easy = m->easy_handle;
        CURLcode result = m->data.result;
        lib->multi_remove_handle(multi, easy);
        auto it = running.find(easy);
        if (it == running.end()) continue;
        std::unique_ptr<Transfer> t = std::move(it->second);
        running.erase(it);
        finish(std::move(t), result);
      }
      // curl shortens the wait to its own timers, and send() and the
      // destructor wake it: an idle client sleeps instead of waking the app
      // every second.
      lib->multi_poll(multi, nullptr, 0, running.empty() ? kIdleWaitMs : 1000, nullptr);
    }
  }
};

CurlHttpClient::CurlHttpClient(Scheduler& scheduler, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(scheduler, static_cast<long>(timeout.count()))) {}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::send(HttpRequest request, Completion done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  std::string err;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->startIfNeeded(&err)) impl_->incoming.push_back(std::move(t));
  }
  if (t) {
    // No HTTP at all on this machine: as good as no connection.
    impl_->scheduler.post([done = std::move(t->done), err]() mutable {
      HttpResponse response;
      response.transportError = true;
      response.error = err;
      done(std::move(response));
    });
    return;
  }
  impl_->lib->multi_wakeup(impl_->multi);
}

}  // namespace app
