#include "cli/agent/OpencodeDB.hpp"

#include <algorithm>

#include "cli/agent/Opencode.hpp"
#include "cli/agent/OpencodeRead.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"

namespace cli::agent {
namespace {

// One edit per tool part of the editing tools; apply_patch keeps its paths in
// state.metadata.files[], one object per file, each giving one edit.
constexpr const char* kEditsSQL =
    "SELECT p.session_id, p.time_created, s.directory, "
    "COALESCE(json_extract(p.data,'$.state.input.filePath'), "
    "json_extract(p.data,'$.state.input.file_path'), '') "
    "FROM part p JOIN session s ON s.id = p.session_id "
    "WHERE json_extract(p.data,'$.type') = 'tool' "
    "AND json_extract(p.data,'$.tool') IN ('edit','write','multiedit','patch','apply_patch') "
    "AND p.time_created > ?1 "
    "UNION ALL "
    "SELECT p.session_id, p.time_created, s.directory, "
    "COALESCE(json_extract(f.value,'$.filePath'), '') "
    "FROM part p JOIN session s ON s.id = p.session_id, "
    "json_each(p.data,'$.state.metadata.files') f "
    "WHERE json_extract(p.data,'$.type') = 'tool' "
    "AND json_extract(p.data,'$.tool') = 'apply_patch' "
    "AND f.type = 'object' "
    "AND p.time_created > ?1 "
    "ORDER BY 2";

// Prompts of top-level sessions only: a sub-agent's child session opens with
// a user message that opencode wrote itself.
constexpr const char* kPromptsSQL =
    "SELECT m.session_id, m.time_created, s.directory "
    "FROM message m JOIN session s ON s.id = m.session_id "
    "WHERE json_extract(m.data,'$.role') = 'user' AND s.parent_id IS NULL "
    "AND m.time_created > ? ORDER BY m.time_created";

}  // namespace

bool readOpencodeV1(const common::Db& db, int64_t afterMs, std::vector<OpencodeRaw>* edits,
                    std::vector<OpencodeRaw>* prompts, int64_t* cutoffMs, std::string* err) {
  {
    common::Stmt q(db, kEditsSQL);
    if (!q.ok()) {
      if (err) *err = q.error();
      return false;
    }
    q.bind(1, afterMs);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      OpencodeRaw r{q.int64(1), q.text(0), q.text(2), q.text(3)};
      if (r.path.empty() || isScratch(r.path)) continue;
      *cutoffMs = std::max(*cutoffMs, r.ms);
      edits->push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
      if (err) *err = q.error();
      return false;
    }
  }
  common::Stmt q(db, kPromptsSQL);
  if (!q.ok()) {
    if (err) *err = q.error();
    return false;
  }
  q.bind(1, afterMs);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    prompts->push_back({q.int64(1), q.text(0), q.text(2), ""});
    *cutoffMs = std::max(*cutoffMs, q.int64(1));
  }
  if (rc != SQLITE_DONE) {
    if (err) *err = q.error();
    return false;
  }
  return true;
}

namespace {

struct Tables {
  bool v1 = false, v2 = false, v1Messages = false;
};

// Which opencode lines wrote this database, by the tables present: a machine
// that upgraded from 1.x to 2.x keeps both sets.
bool findTables(const common::Db& db, Tables* t, std::string* err) {
  common::Stmt q(db,
                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                 "('session','message','part','session_v2','session_message')");
  if (!q.ok()) {
    if (err) *err = q.error();
    return false;
  }
  std::vector<std::string> names;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) names.push_back(q.text(0));
  if (rc != SQLITE_DONE) {
    if (err) *err = q.error();
    return false;
  }
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  t->v1 = has("session") && has("message") && has("part");
  t->v2 = has("session_v2") && has("session_message");
  t->v1Messages = has("message");
  return true;
}

}  // namespace

bool readOpencodeDB(const std::string& dbPath, const OpencodeCutoffs& after,
                    std::vector<store::Event>* events, OpencodeCutoffs* next, std::string* err) {
  events->clear();
  *next = after;
  common::Db db;
  // One thread reads: no SQLite mutexes.
  if (!db.open(dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, err)) return false;
  db.setBusyTimeout(2000);
  // One snapshot for both readers, while opencode may be writing.
  if (!db.exec("BEGIN", err)) return false;
  Tables tables;
  if (!findTables(db, &tables, err)) return false;
  if (!tables.v1 && !tables.v2) {
    if (err)
      *err = dbPath +
             " is not an opencode database: it has neither the session, message and part tables "
             "of opencode 1.x nor the session_v2 and session_message tables of OpenCode 2";
    return false;
  }
  std::vector<OpencodeRaw> edits, prompts;
  if (tables.v1 && !readOpencodeV1(db, after.v1Ms, &edits, &prompts, &next->v1Ms, err))
    return false;
  if (tables.v2 &&
      !readOpencodeV2(db, after.v2Ms, tables.v1Messages, &edits, &prompts, &next->v2Ms, err))
    return false;
  db.exec("COMMIT");

  // Edits first, so that at equal times an edit stays before a prompt. The
  // order is sorted rather than the events themselves: each carries three
  // strings, and moving them about showed in a backfill's profile.
  std::vector<OpencodeRaw> raws = std::move(edits);
  raws.insert(raws.end(), std::make_move_iterator(prompts.begin()),
              std::make_move_iterator(prompts.end()));
  std::vector<std::pair<int64_t, size_t>> order(raws.size());
  for (size_t i = 0; i < raws.size(); ++i) order[i] = {raws[i].ms, i};
  // The index breaks ties, which keeps the sort stable.
  std::sort(order.begin(), order.end());
  events->reserve(raws.size());
  for (auto [ms, i] : order) {
    OpencodeRaw& r = raws[i];
    store::Event e;
    e.TS = static_cast<double>(r.ms / 1000) + static_cast<double>(r.ms % 1000) / 1000.0;
    e.Tool = "opencode";
    e.App = "opencode";
    e.Entity = std::move(r.path);
    e.Dir = std::move(r.dir);
    e.Session = std::move(r.session);
    e.Source = "opencode-db";
    events->push_back(std::move(e));
  }
  return true;
}

bool SyncOpencode(bool all, std::vector<store::Event>* events, OpencodeCutoffs* next,
                  std::string* err) {
  events->clear();
  *next = {};
  std::string path = OpencodeDBPath();
  if (!common::pathExists(path)) return true;
  return readOpencodeDB(path, all ? OpencodeCutoffs{} : loadOpencodeState(), events, next, err);
}

}  // namespace cli::agent
