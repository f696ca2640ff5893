#include "cli/upload/Uploader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "cli/collector/Collector.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"
#include "cli/store/Project.hpp"
#include "cli/upload/JsonText.hpp"
#include "cli/upload/Key.hpp"
#include "cli/upload/Verdict.hpp"
#include "common/Files.hpp"
#include "common/PortOwners.hpp"
#include "common/Text.hpp"

namespace cli::upload {
namespace {

constexpr int kMaxBackoffSeconds = 300;
const std::string kType = "app";

Uploader::Random defaultRandom() {
  auto rng = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(*rng); };
}

// The app holds daemon.lock in the folder of the database it writes.
std::function<bool()> lockBeside(store::DB& db) {
  const char* file = sqlite3_db_filename(db.conn().get(), "main");
  std::string path = file ? file : "";
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  return [lock = common::joinPath(dir, "daemon.lock")] { return collector::lockHeld(lock); };
}

}  // namespace

Uploader::Uploader(store::DB& db, Config cfg, HttpClient& http, Clock now, Random random)
    : db_(db),
      cfg_(std::move(cfg)),
      http_(http),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      random_(random ? std::move(random) : defaultRandom()),
      appRunning_(lockBeside(db)) {}

bool Uploader::Flush(const Context& ctx, int* sent, std::string* err) {
  *sent = 0;
  {
    std::lock_guard lock(mu_);
    if (status_ == 2 || now_() < notBefore_) return true;
  }
  if (!isPlausibleKey(cfg_.Key)) return true;

  std::vector<store::Pending> rows;
  if (!store::UploadBatch(db_, kBatchSize, appRunning_, &rows, err)) return false;
  if (rows.empty()) return true;
  // Another OS user's program on this computer's port (on either loopback
  // address, which "localhost" may reach first) would get the key and the
  // rows: they wait for the port to be this user's again.
  if (cfg_.LocalPort != 0 && !common::portHeldOnlyBy(::geteuid(), cfg_.LocalPort)) {
    *err = "port " + std::to_string(cfg_.LocalPort) +
           " on this computer is held by another user; nothing sent";
    backoff(*err);
    return false;
  }

  Request req;
  if (!request("POST", kUploadPath, payload(rows), &req, err)) return false;
  Response res = http_.Do(
      req, ctx, [](int status) { return status == 202 ? kMaxVerdictBody : kMaxErrorBody; });
  if (!res.ok) {
    backoff(res.error);
    *err = res.error;
    return false;
  }
  if (res.status == 202) {
    // A body that is missing or unreadable refuses nothing: the whole batch is delivered.
    Verdict verdict = parseVerdict(res.body);
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r.ID);
    if (!store::MarkUploaded(db_, ids, verdict.rejected, err)) return false;
    std::lock_guard lock(mu_);
    failures_ = 0;
    notBefore_ = TimePoint{};
    lastErr_.clear();
    *sent = static_cast<int>(rows.size());
    return true;
  }
  if (res.status == 401) {
    std::lock_guard lock(mu_);
    status_ = 2;
    lastErr_ = "server rejected the key (401)";
    *err = "upload: server rejected the key (401)";
    return false;
  }
  *err = "upload: HTTP " + std::to_string(res.status) + ": " +
         std::string(common::trimSpace(res.body.substr(0, kMaxErrorBody)));
  backoff(*err);
  return false;
}

void Uploader::Run(const Context& ctx, std::chrono::milliseconds interval) {
  if (interval.count() <= 0) interval = std::chrono::seconds(60);
  int sent;
  std::string ignored;
  Flush(ctx, &sent, &ignored);
  while (!ctx.waitFor(interval)) {
    ignored.clear();
    Flush(ctx, &sent, &ignored);
  }
}

std::string Uploader::payload(const std::vector<store::Pending>& rows) {
  std::string out;
  out.reserve(rows.size() * 384);
  out += '[';
  for (const auto& r : rows) {
    std::string project = r.ProjectName, repo = r.Repo;
    if (r.ProjectName.empty() && common::startsWith(r.Project, "/")) {
      auto [name, root] = store::ProjectForDir(r.Project);
      if (!name.empty()) {
        std::string ignored;  // the row keeps its folder and is resolved again next time
        store::SetRowProject(db_, r.ID, name, root, &ignored);
      }
      project = name;
      repo = root;
    }
    if (out.size() > 1) out += ',';
    // `time` is a float on the wire, whole seconds by nature.
    out += "{\"id\":" + std::to_string(r.ID) + ",\"time\":" + std::to_string(r.TS) +
           ".0,\"duration_ms\":" + std::to_string(r.DurationMS) +
           ",\"counted\":" + (r.Counted ? "true" : "false") +
           ",\"agent_active\":" + (r.AgentActive ? "true" : "false");
    const std::pair<const char*, const std::string*> texts[] = {
        {"entity", &r.App}, {"type", &kType},         {"app_id", &r.AppID}, {"title", &r.Title},
        {"site", &r.Site},  {"site_url", &r.SiteURL}, {"tool", &r.Tool},    {"project", &project},
        {"repo", &repo},    {"branch", &r.Branch}};
    for (const auto& [key, value] : texts) {
      out += ",\"";
      out += key;
      out += "\":";
      appendJsonString(out, *value);
    }
    out += '}';
  }
  out += ']';
  return out;
}

bool Uploader::request(const std::string& method, const std::string& path, std::string body,
                       Request* out, std::string* err) const {
  return buildRequest(cfg_, method, path, std::move(body), out, err);
}

void Uploader::backoff(const std::string& err) {
  std::lock_guard lock(mu_);
  ++failures_;
  double cap = std::min<double>(kMaxBackoffSeconds, std::ldexp(1.0, std::min(failures_, 30)));
  auto delay = std::chrono::duration<double>(cap * random_());
  notBefore_ = now_() + std::chrono::duration_cast<std::chrono::system_clock::duration>(delay);
  lastErr_ = err;
}

int Uploader::failures() const {
  std::lock_guard lock(mu_);
  return failures_;
}

Uploader::TimePoint Uploader::notBefore() const {
  std::lock_guard lock(mu_);
  return notBefore_;
}

std::string Uploader::lastErr() const {
  std::lock_guard lock(mu_);
  return lastErr_;
}

bool Uploader::keyRejected() const {
  std::lock_guard lock(mu_);
  return status_ == 2;
}

}  // namespace cli::upload
