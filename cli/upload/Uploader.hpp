#pragma once
// The CLI's upload engine: one batch of up to 500 waiting rows per attempt,
// marked delivered or refused by the server's verdict, with randomised
// exponential back-off after a failure and a stop for good once the server
// rejects the key. Simpler than the app's engine: no key check, no chained
// follow-up batch, no special case for 413.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/store/Uploads.hpp"
#include "cli/upload/Config.hpp"
#include "cli/upload/Context.hpp"
#include "cli/upload/Http.hpp"
#include "cli/upload/Request.hpp"

namespace cli::store {
class DB;
}

namespace cli::upload {

inline constexpr int kBatchSize = 500;
inline constexpr const char* kUploadPath = "/api/v1/users/current/heartbeats.bulk";
// The most of a body we read: an accepted batch's verdict, and an error's text.
inline constexpr size_t kMaxVerdictBody = 1 << 20;
inline constexpr size_t kMaxErrorBody = 512;

class Uploader {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Clock = std::function<TimePoint()>;
  using Random = std::function<double()>;  // uniform in [0, 1)

  // `now` and `random` default to the system clock and a seeded generator.
  Uploader(store::DB& db, Config cfg, HttpClient& http, Clock now = nullptr,
           Random random = nullptr);

  // One batch attempt; `sent` is the number of rows in the batch sent (0 when
  // the attempt is held back by the back-off or a rejected key, the key is
  // implausible, or nothing waits). The interval the app is still recording
  // is never in it (store::UploadBatch). False with `err` on failure.
  bool Flush(const Context& ctx, int* sent, std::string* err);

  // Flush now, then every `interval` (60 s when not positive) until `ctx` is
  // cancelled. Failures of single attempts only feed the back-off.
  void Run(const Context& ctx, std::chrono::milliseconds interval);

  // The JSON array of heartbeat objects for `rows`, in their order. A row
  // recorded in a folder but without a project name gets the folder's project,
  // which is also written back to the row.
  std::string payload(const std::vector<store::Pending>& rows);
  bool request(const std::string& method, const std::string& path, std::string body, Request* out,
               std::string* err) const;
  // Records a failure: the next attempt waits up to min(300, 2^failures) seconds.
  void backoff(const std::string& err);

  // State, as the command and the tests see it.
  int failures() const;
  TimePoint notBefore() const;
  std::string lastErr() const;
  bool keyRejected() const;

 private:
  store::DB& db_;
  const Config cfg_;
  HttpClient& http_;
  Clock now_;
  Random random_;
  std::function<bool()> appRunning_;  // daemon.lock beside the database is held

  mutable std::mutex mu_;  // guards what follows; never held across I/O
  int status_ = 0;         // 2: the server rejected the key
  std::string email_;
  int failures_ = 0;
  TimePoint notBefore_{};  // the epoch: earlier than any real time
  std::string lastErr_;
};

}  // namespace cli::upload
