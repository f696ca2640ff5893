#include "cli/store/Migrate.hpp"

#include <ctime>
#include <optional>
#include <vector>

#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli::store {
namespace {

constexpr const char* kMigrationKey = "attribution_rule_v2";

struct Fix {
  int64_t id;
  ProjectInfo project;
};

std::optional<std::string> nullIfEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

bool fail(const std::string& message, std::string* err) {
  if (err) *err = message;
  return false;
}

bool alreadyDone(common::Db& conn, bool* done, std::string* err) {
  common::Stmt q(conn, "SELECT 1 FROM meta WHERE key = ?");
  if (!q.ok()) return fail(q.error(), err);
  q.bind(1, kMigrationKey);
  int rc = q.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(q.error(), err);
  *done = rc == SQLITE_ROW;
  return true;
}

// Every agent row whose project, judged again by today's rule, differs from
// what it holds.
bool collectFixes(common::Db& conn, std::vector<Fix>* fixes, std::string* err) {
  common::Stmt q(conn,
                 "SELECT id, COALESCE(title,''), COALESCE(project,''), COALESCE(project_name,''), "
                 "COALESCE(repo,''), COALESCE(branch,''), COALESCE(source,'') FROM heartbeat "
                 "WHERE source IS NOT NULL");
  if (!q.ok()) return fail(q.error(), err);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    Event e;
    e.Entity = q.text(1);
    e.Dir = q.text(2);
    e.Branch = q.text(5);
    ProjectInfo p = resolveEventProject(e);
    if (p.Name != q.text(3) || p.Root != q.text(4) || p.Branch != q.text(5))
      fixes->push_back({q.int64(0), std::move(p)});
  }
  if (rc != SQLITE_DONE) return fail(q.error(), err);
  return true;
}

bool applyFixes(common::Db& conn, const std::vector<Fix>& fixes, std::string* err) {
  common::Transaction tx(conn);
  if (!tx.begin(err)) return false;
  {
    common::Stmt update(conn,
                        "UPDATE heartbeat SET project_name = ?, repo = ?, branch = ?, synced = 0 "
                        "WHERE id = ?");
    if (!update.ok()) return fail(update.error(), err);
    for (const Fix& f : fixes) {
      update.reset();
      update.bind(1, nullIfEmpty(f.project.Name))
          .bind(2, nullIfEmpty(f.project.Root))
          .bind(3, nullIfEmpty(f.project.Branch))
          .bind(4, f.id);
      if (!update.run()) return fail(update.error(), err);
    }
    common::Stmt mark(conn, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
    if (!mark.ok()) return fail(mark.error(), err);
    mark.bind(1, kMigrationKey).bind(2, std::to_string(std::time(nullptr)));
    if (!mark.run()) return fail(mark.error(), err);
  }
  return tx.commit(err);
}

}  // namespace

int MigrateAttribution(DB& db, std::string* err) {
  common::Db& conn = db.conn();
  if (!conn.exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                 err))
    return 0;
  bool done = false;
  if (!alreadyDone(conn, &done, err)) return 0;
  if (done) return 0;
  std::vector<Fix> fixes;
  if (!collectFixes(conn, &fixes, err)) return 0;
  if (!applyFixes(conn, fixes, err)) return 0;
  return static_cast<int>(fixes.size());
}

}  // namespace cli::store
