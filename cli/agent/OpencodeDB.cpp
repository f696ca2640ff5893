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

uint32_t OpencodeFinds::session(std::string_view id, std::string_view dir) {
  std::string key;
  key.reserve(id.size() + 1 + dir.size());
  key.append(id).append(1, '\0').append(dir);
  auto [it, added] = known_.try_emplace(std::move(key), static_cast<uint32_t>(sessions.size()));
  if (added) sessions.push_back({std::string(id), std::string(dir)});
  return it->second;
}

bool readOpencodeV1(const common::Db& db, int64_t afterMs, OpencodeFinds* finds, int64_t* cutoffMs,
                    std::string* err) {
  {
    common::Stmt q(db, kEditsSQL);
    if (!q.ok()) {
      if (err) *err = q.error();
      return false;
    }
    q.bind(1, afterMs);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      std::string path = q.text(3);
      if (path.empty() || isScratch(path)) continue;
      const int64_t ms = q.int64(1);
      *cutoffMs = std::max(*cutoffMs, ms);
      finds->edits.push_back({ms, finds->session(q.text(0), q.text(2)), std::move(path)});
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
    finds->prompts.push_back({q.int64(1), finds->session(q.text(0), q.text(2)), ""});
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

void OpencodeFound::fill(size_t i, store::Event* e) const {
  const OpencodeRaw& r = *order_[i];
  const OpencodeSession& s = finds_.sessions[r.session];
  e->TS = static_cast<double>(r.ms / 1000) + static_cast<double>(r.ms % 1000) / 1000.0;
  e->Tool = "opencode";
  e->App = "opencode";
  e->Entity = r.path;
  e->Dir = s.dir;
  e->Branch.clear();
  e->Source = "opencode-db";
  e->Session = s.id;
}

std::vector<store::Event> OpencodeFound::events() const {
  std::vector<store::Event> all(size());
  for (size_t i = 0; i < all.size(); ++i) fill(i, &all[i]);
  return all;
}

bool readOpencodeDB(const std::string& dbPath, const OpencodeCutoffs& after, OpencodeFound* found,
                    OpencodeCutoffs* next, std::string* err) {
  *found = OpencodeFound();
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
  OpencodeFinds& finds = found->finds_;
  if (tables.v1 && !readOpencodeV1(db, after.v1Ms, &finds, &next->v1Ms, err)) return false;
  if (tables.v2 && !readOpencodeV2(db, after.v2Ms, tables.v1Messages, &finds, &next->v2Ms, err))
    return false;
  db.exec("COMMIT");

  // Edits first, so that at equal times an edit stays before a prompt; the
  // sort is stable.
  auto& order = found->order_;
  order.reserve(finds.edits.size() + finds.prompts.size());
  for (const auto* list : {&finds.edits, &finds.prompts})
    for (const OpencodeRaw& r : *list) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(),
                   [](const OpencodeRaw* a, const OpencodeRaw* b) { return a->ms < b->ms; });
  return true;
}

bool SyncOpencode(bool all, OpencodeFound* found, OpencodeCutoffs* next, std::string* err) {
  *found = OpencodeFound();
  *next = {};
  std::string path = OpencodeDBPath();
  if (!common::pathExists(path)) return true;
  return readOpencodeDB(path, all ? OpencodeCutoffs{} : loadOpencodeState(), found, next, err);
}

}  // namespace cli::agent
