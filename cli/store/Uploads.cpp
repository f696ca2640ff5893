#include "cli/store/Uploads.hpp"

#include <algorithm>

#include "cli/store/DB.hpp"

namespace cli::store {
namespace {

constexpr const char* kPendingColumns =
    "SELECT id, ts, duration_ms, counted, agent_active, app, app_id, title, tool,"
    " project, project_name, repo, branch, site, site_url FROM heartbeat";

bool readPending(common::Stmt& q, std::vector<Pending>* out, std::string* err) {
  if (!q.ok()) {
    *err = q.error();
    return false;
  }
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    Pending p;
    p.ID = q.int64(0);
    p.TS = q.int64(1);
    p.DurationMS = q.int64(2);  // NULL reads as 0
    p.Counted = !q.isNull(3) && q.int64(3) == 1;
    p.AgentActive = !q.isNull(4) && q.int64(4) == 1;
    p.App = q.text(5);
    p.AppID = q.text(6);
    p.Title = q.text(7);
    p.Tool = q.text(8);
    p.Project = q.text(9);
    p.ProjectName = q.text(10);
    p.Repo = q.text(11);
    p.Branch = q.text(12);
    p.Site = q.text(13);
    p.SiteURL = q.text(14);
    out->push_back(std::move(p));
  }
  if (rc != SQLITE_DONE) {
    *err = q.error();
    return false;
  }
  return true;
}

// The newest row of the app's sampler, 0 when it has none. Walked from the
// end of the table: max() under a WHERE would read all of it.
bool newestAppRow(DB& db, int64_t* id, std::string* err) {
  common::Stmt q(db.conn(),
                 "SELECT id FROM heartbeat WHERE source IS NULL ORDER BY id DESC LIMIT 1");
  int rc = q.ok() ? q.step() : SQLITE_ERROR;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    *err = q.error();
    return false;
  }
  *id = rc == SQLITE_ROW ? q.int64(0) : 0;
  return true;
}

}  // namespace

bool PendingUploads(DB& db, int64_t excludeID, int limit, std::vector<Pending>* out,
                    std::string* err) {
  common::Stmt q(db.conn(), std::string(kPendingColumns) +
                                " WHERE synced = 0 AND id <> ? ORDER BY id LIMIT ?");
  q.bind(1, excludeID).bind(2, limit);
  return readPending(q, out, err);
}

bool UploadBatch(DB& db, int limit, const std::function<bool()>& appRunning,
                 std::vector<Pending>* out, std::string* err) {
  int64_t newest = 0;
  // One read transaction: both statements see the same snapshot.
  if (!db.conn().exec("BEGIN", err)) return false;
  bool ok = PendingUploads(db, 0, limit, out, err) && newestAppRow(db, &newest, err);
  db.conn().exec(ok ? "COMMIT" : "ROLLBACK");
  if (!ok) return false;

  auto it =
      std::find_if(out->begin(), out->end(), [&](const Pending& p) { return p.ID == newest; });
  if (it == out->end()) return true;  // every row read is final
  if (appRunning()) {
    out->erase(it);
    return true;
  }
  std::vector<Pending> again;
  common::Stmt q(db.conn(), std::string(kPendingColumns) + " WHERE synced = 0 AND id = ?");
  q.bind(1, newest);
  if (!readPending(q, &again, err)) return false;
  if (again.empty())
    out->erase(it);  // sent meanwhile
  else
    *it = std::move(again.front());
  return true;
}

bool MarkUploaded(DB& db, const std::vector<int64_t>& ids, const std::set<int64_t>& rejected,
                  std::string* err) {
  if (ids.empty()) return true;
  if (!db.conn().exec("BEGIN", err)) return false;
  bool ok = true;
  {
    common::Stmt q(db.conn(), "UPDATE heartbeat SET synced = ? WHERE id = ?");
    if (!q.ok()) {
      *err = q.error();
      ok = false;
    }
    for (size_t i = 0; ok && i < ids.size(); ++i) {
      q.reset();
      q.bind(1, rejected.count(ids[i]) ? 2 : 1).bind(2, ids[i]);
      if (!q.run()) {
        *err = q.error();
        ok = false;
      }
    }
  }  // the statement is finalized before the transaction ends
  if (!ok) {
    db.conn().exec("ROLLBACK");
    return false;
  }
  if (!db.conn().exec("COMMIT", err)) {
    db.conn().exec("ROLLBACK");
    return false;
  }
  return true;
}

int64_t PendingCount(DB& db, std::string* err) {
  common::Stmt q(db.conn(), "SELECT count(*) FROM heartbeat WHERE synced = 0");
  if (!q.ok() || q.step() != SQLITE_ROW) {
    *err = q.error();
    return -1;
  }
  return q.int64(0);
}

}  // namespace cli::store
