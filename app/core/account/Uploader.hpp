#pragma once
// The upload engine: moves waiting heartbeat rows to the account server in
// batches of at most 500, one batch at a time, with capped randomised back-off
// after failures. It pauses while the account's key is rejected and records a
// 401 there; the key check and the other account calls are the Account's.
// One instance, made by the shell. Everything runs on the main thread; HTTP
// completions arrive there through the Scheduler.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"
#include "app/core/Scheduler.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/account/Account.hpp"
#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Requests.hpp"
#include "app/core/account/ServerAnswers.hpp"
#include "app/core/sampling/ProjectIdentity.hpp"
#include "app/core/store/Database.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// One row ready for upload: its id and its heartbeat object.
struct PendingRow {
  int64_t id = 0;
  nlohmann::json json;
};

class Uploader {
 public:
  static constexpr int kBatchSize = 500;
  static constexpr double kFlushPeriod = 60;
  static constexpr double kFirstFlushDelay = 5;
  static constexpr double kMaxBackoff = 300;

  // What the engine needs from the rest of the app, as callbacks so that it
  // does not depend on the sampler or the project resolver.
  struct Hooks {
    // The row the sampler is still extending; none when no interval is open.
    std::function<std::optional<int64_t>()> openRowID;
    // Resolves the project of a row that only recorded its directory.
    std::function<ProjectIdentity(const std::string& dir)> projectForDir;
  };

  Uploader(Database& db, const AppPaths& paths, const SettingsStore& settings, Platform& platform,
           Clock& clock, Scheduler& scheduler, HttpClient& http, Account& account, Hooks hooks);
  ~Uploader();
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // Flushes every 60 s and once 5 s from now.
  void start();
  // Shortened only by the end-to-end tests' control; before start().
  void setFlushPeriod(double seconds) { flushPeriod_ = seconds; }
  // Sends one batch unless one is in flight, there is no valid key, the
  // back-off has not passed, the key was rejected, or nothing is waiting.
  void flush();
  // After the key or the server setting changed (the account tells it):
  // forget the back-off and the last error.
  void forgetFailures();
  // Once per database: rows delivered before projects were resolved on the
  // machine go out again so that they carry their project.
  void requeueLegacyRows();

  // The next batch in id order, the open row left out. Rows that only have a
  // directory get their derived project, written back to the row.
  std::vector<PendingRow> pendingRows();
  // Marks a batch the server answered 202: refused rows 2, the others 1.
  void markUploaded(const std::vector<PendingRow>& batch, const std::string& body);
  // Records a failed batch and moves `notBefore` by a random delay in [0, cap].
  void backoff(const std::string& message);

  // Readable state for the tray and the windows.
  std::optional<double> lastUpload() const { return lastUpload_; }  // Unix seconds
  const std::optional<std::string>& lastError() const { return lastError_; }
  int pendingCount() const { return pendingCount_; }
  bool inFlight() const { return inFlight_; }
  int failures() const { return failures_; }
  // On the monotonic clock; -infinity when nothing holds uploads back.
  double notBefore() const { return notBefore_; }

 private:
  void send(HttpRequest request, HttpClient::Completion done);
  void finishBatch(const std::vector<PendingRow>& batch, const HttpResponse& response);

  Database& db_;
  const AppPaths& paths_;
  Clock& clock_;
  Scheduler& scheduler_;
  HttpClient& http_;
  Account& account_;
  Hooks hooks_;
  RequestBuilder requests_;

  std::optional<double> lastUpload_;
  std::optional<std::string> lastError_;
  int pendingCount_ = 0;
  std::optional<Scheduler::TimerId> timer_, firstFlush_;
  bool inFlight_ = false;
  double flushPeriod_ = kFlushPeriod;
  int failures_ = 0;
  double notBefore_;
  std::mt19937_64 random_;
  // Completions still in the HTTP client hold this weakly, so that an engine
  // destroyed first (in tests) is never called back.
  std::shared_ptr<Uploader*> alive_;
};

}  // namespace app
