#include "app/core/account/Uploader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "app/core/Log.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/account/ServerAnswers.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

using json = nlohmann::json;

constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

// Texts from the database may hold bytes that are not UTF-8 (the CLI and older
// releases wrote titles as they came); they go out replaced, never throw.
std::string dumpJson(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Uploader::Uploader(Database& db, const AppPaths& paths, const SettingsStore& settings,
                   Platform& platform, Clock& clock, Scheduler& scheduler, HttpClient& http,
                   Account& account, Hooks hooks)
    : db_(db),
      paths_(paths),
      clock_(clock),
      scheduler_(scheduler),
      http_(http),
      account_(account),
      hooks_(std::move(hooks)),
      requests_(paths, settings, platform),
      notBefore_(kDistantPast),
      random_(std::random_device{}()),
      alive_(std::make_shared<Uploader*>(this)) {
  account_.setKeyListener({[this] { forgetFailures(); }, [this] { flush(); }});
}

Uploader::~Uploader() {
  account_.setKeyListener({});
  if (timer_) scheduler_.cancel(*timer_);
  if (firstFlush_) scheduler_.cancel(*firstFlush_);
}

void Uploader::send(HttpRequest request, HttpClient::Completion done) {
  std::weak_ptr<Uploader*> alive = alive_;
  http_.send(std::move(request), [alive, done = std::move(done)](HttpResponse response) {
    if (alive.lock()) done(std::move(response));
  });
}

void Uploader::start() {
  timer_ = scheduler_.repeating(flushPeriod_, [this] { flush(); });
  firstFlush_ = scheduler_.after(kFirstFlushDelay, [this] {
    firstFlush_.reset();
    flush();
  });
}

void Uploader::flush() {
  if (inFlight_) return;
  if (!hasValidKey(paths_)) return;
  if (clock_.monotonic() < notBefore_) return;
  if (account_.keyStatus().kind == KeyStatus::rejected) return;

  std::vector<PendingRow> batch = pendingRows();
  pendingCount_ = static_cast<int>(batch.size());
  if (batch.empty()) return;

  // The array is written piece by piece: copying 500 objects into a json
  // array first would cost as much as reading them.
  std::string body = "[";
  for (const PendingRow& row : batch) {
    if (body.size() > 1) body += ',';
    body += dumpJson(row.json);
  }
  body += ']';
  auto request = requests_.build("POST", kUploadPath, std::move(body));
  if (!request) return;  // the next tick tries again

  inFlight_ = true;
  send(std::move(*request),
       [this, batch = std::move(batch)](HttpResponse response) { finishBatch(batch, response); });
}

void Uploader::finishBatch(const std::vector<PendingRow>& batch, const HttpResponse& response) {
  inFlight_ = false;
  if (response.transportError) {
    backoff(response.error);
  } else if (response.status == 413) {
    backoff("server refused the batch size (413)");
  } else if (response.status == 401) {
    // Not a back-off: nothing will go through until the key changes.
    account_.setKeyStatus(KeyStatus{KeyStatus::rejected, ""});
    lastError_ = "server rejected the key (401)";
    log("upload: 401 — key rejected; pausing until it changes");
  } else if (response.status == 202) {
    markUploaded(batch, response.body);
    failures_ = 0;
    notBefore_ = kDistantPast;
    lastUpload_ = clock_.wall();
    lastError_.reset();
    // A full batch means more is waiting: drain at network speed.
    if (batch.size() == static_cast<size_t>(kBatchSize)) flush();
  } else {
    backoff("HTTP " + std::to_string(response.status));
  }
}

std::vector<PendingRow> Uploader::pendingRows() {
  std::vector<PendingRow> batch;
  struct Derived {
    int64_t id;
    std::string name, root;
  };
  std::vector<Derived> derived;
  {
    common::Stmt q(db_.db(),
                   "SELECT id, ts, duration_ms, counted, agent_active, app, app_id, title, tool,\n"
                   "       project_name, repo, branch, project, site, site_url\n"
                   "  FROM heartbeat WHERE synced = 0 AND id <> ? ORDER BY id LIMIT ?;");
    if (!q.ok()) return batch;
    std::optional<int64_t> open = hooks_.openRowID ? hooks_.openRowID() : std::nullopt;
    q.bind(1, open.value_or(-1)).bind(2, kBatchSize);
    batch.reserve(kBatchSize);
    while (q.step() == SQLITE_ROW) {
      HeartbeatFields f;
      f.id = q.int64(0);
      f.ts = q.int64(1);
      f.durationMS = q.isNull(2) ? 0 : q.int64(2);
      f.counted = q.int64(3) == 1;
      f.agentActive = q.int64(4) == 1;
      f.app = q.text(5);
      f.appID = q.text(6);
      f.title = q.text(7);
      f.tool = q.text(8);
      f.project = q.text(9);
      f.repo = q.text(10);
      f.branch = q.text(11);
      std::string dir = q.text(12);
      f.site = q.text(13);
      f.siteURL = q.text(14);
      if (f.project.empty() && common::startsWith(dir, "/") && hooks_.projectForDir) {
        ProjectIdentity p = hooks_.projectForDir(dir);
        if (!p.name.empty()) {
          f.project = p.name;
          f.repo = p.root;
          derived.push_back({f.id, p.name, p.root});
        }
      }
      batch.push_back({f.id, heartbeatObject(f)});
    }
  }
  if (!derived.empty()) {
    common::Stmt u(db_.db(), "UPDATE heartbeat SET project_name = ?, repo = ? WHERE id = ?;");
    if (u.ok()) {
      for (const Derived& d : derived) {
        u.reset();
        u.bind(1, d.name).bind(2, d.root).bind(3, d.id);
        u.step();
      }
    }
  }
  return batch;
}

void Uploader::markUploaded(const std::vector<PendingRow>& batch, const std::string& body) {
  std::unordered_set<int64_t> inBatch;
  for (const PendingRow& row : batch) inBatch.insert(row.id);

  const UploadAnswer answer = readUploadAnswer(body);
  std::set<int64_t> refused;
  for (const UploadAnswer::Refusal& r : answer.rejected) {
    // An id we did not send says nothing about our rows; counting or logging
    // it would report a refusal that did not happen here.
    if (!inBatch.count(r.id)) continue;
    refused.insert(r.id);
    log("upload: row " + std::to_string(r.id) + " rejected — " + r.reason);
  }

  db_.db().exec("BEGIN;");
  {
    common::Stmt u(db_.db(), "UPDATE heartbeat SET synced = ? WHERE id = ?;");
    if (u.ok()) {
      for (const PendingRow& row : batch) {
        u.reset();
        u.bind(1, refused.count(row.id) ? 2 : 1).bind(2, row.id);
        u.step();
      }
    }
  }
  // A failed COMMIT would leave the connection inside the transaction and
  // every later sample uncommitted; roll back instead, so the rows are simply
  // sent again (the server counts them as duplicates).
  if (!db_.db().exec("COMMIT;")) db_.db().exec("ROLLBACK;");

  log("upload: " + std::to_string(batch.size()) + " rows — accepted " +
      std::to_string(answer.accepted) + ", already there " + std::to_string(answer.duplicates) +
      ", rejected " + std::to_string(refused.size()));
}

void Uploader::backoff(const std::string& message) {
  ++failures_;
  double cap = failures_ >= 9 ? kMaxBackoff : std::min(std::ldexp(1.0, failures_), kMaxBackoff);
  // Both ends included.
  std::uniform_real_distribution<double> uniform(0, std::nextafter(cap, kMaxBackoff + 1));
  double delay = std::min(uniform(random_), cap);
  notBefore_ = clock_.monotonic() + delay;
  lastError_ = message;
  log("upload failed (" + message + "); retry in " + std::to_string(static_cast<int64_t>(delay)) +
      "s (attempt " + std::to_string(failures_) + ")");
}

void Uploader::forgetFailures() {
  failures_ = 0;
  notBefore_ = kDistantPast;
  lastError_.reset();
}

void Uploader::requeueLegacyRows() {
  if (db_.dbGetMeta("backfill_identity_v2")) return;
  int changed = 0;
  if (db_.db().exec(
          "UPDATE heartbeat SET synced = 0 WHERE synced = 1 AND project_name IS NULL AND project "
          "LIKE '/%';"))
    changed = db_.db().changes();
  db_.dbSetMeta("backfill_identity_v2", std::to_string(static_cast<int64_t>(clock_.wall())));
  if (changed > 0)
    log("requeued " + std::to_string(changed) + " rows to resolve their project on this machine");
}

}  // namespace app
