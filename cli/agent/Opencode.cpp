#include "cli/agent/Opencode.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/store/Paths.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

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

struct Raw {
  int64_t ms;
  std::string session, dir, path;
};

std::string statePath(std::string* err) {
  std::string dir = store::StateDir(err);
  if (dir.empty()) return "";
  return common::joinPath(dir, "opencode-state.json");
}

}  // namespace

std::vector<std::string> opencodeDBCandidates() {
  std::vector<std::string> out;
  if (auto v = env("OPENCODE_DB"); !v.empty()) out.push_back(v);
  if (auto v = env("XDG_DATA_HOME"); !v.empty())
    out.push_back(common::joinPath(v, "opencode/opencode.db"));
  if (auto v = env("APPDATA"); !v.empty())
    out.push_back(common::joinPath(v, "opencode/opencode.db"));
  if (auto v = env("LOCALAPPDATA"); !v.empty())
    out.push_back(common::joinPath(v, "opencode/opencode.db"));
  out.push_back(common::joinPath(env("HOME"), ".local/share/opencode/opencode.db"));
  return out;
}

std::string OpencodeDBPath() {
  auto candidates = opencodeDBCandidates();
  for (const auto& c : candidates)
    if (common::pathExists(c)) return c;
  return candidates.back();
}

bool isScratch(const std::string& path) {
  for (const char* p : {"/var/folders/", "/private/var/folders/", "/tmp/", "/private/tmp/"})
    if (common::startsWith(path, p)) return true;
  std::string lower = common::asciiLower(path);
  return lower.find("\\appdata\\local\\temp\\") != std::string::npos ||
         common::startsWith(lower, "c:\\windows\\temp\\");
}

bool readOpencodeDB(const std::string& dbPath, int64_t afterMs, std::vector<store::Event>* events,
                    int64_t* cutoffMs, std::string* err) {
  events->clear();
  *cutoffMs = afterMs;
  common::Db db;
  if (!db.open(dbPath, SQLITE_OPEN_READONLY, err)) return false;
  sqlite3_busy_timeout(db.get(), 2000);

  std::vector<Raw> raws;
  {
    common::Stmt q(db, kEditsSQL);
    if (!q.ok()) {
      if (err) *err = q.error();
      return false;
    }
    q.bind(1, afterMs);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      Raw r{q.int64(1), q.text(0), q.text(2), q.text(3)};
      if (r.path.empty() || isScratch(r.path)) continue;
      raws.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
      if (err) *err = q.error();
      return false;
    }
  }
  {
    common::Stmt q(db, kPromptsSQL);
    if (!q.ok()) {
      if (err) *err = q.error();
      return false;
    }
    q.bind(1, afterMs);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) raws.push_back({q.int64(1), q.text(0), q.text(2), ""});
    if (rc != SQLITE_DONE) {
      if (err) *err = q.error();
      return false;
    }
  }
  // Edits were put first, so at equal times an edit stays before a prompt.
  std::stable_sort(raws.begin(), raws.end(),
                   [](const Raw& a, const Raw& b) { return a.ms < b.ms; });
  events->reserve(raws.size());
  for (auto& r : raws) {
    store::Event e;
    e.TS = static_cast<double>(r.ms / 1000) + static_cast<double>(r.ms % 1000) / 1000.0;
    e.Tool = "opencode";
    e.App = "opencode";
    e.Entity = std::move(r.path);
    e.Dir = std::move(r.dir);
    e.Session = std::move(r.session);
    e.Source = "opencode-db";
    events->push_back(std::move(e));
    *cutoffMs = std::max(*cutoffMs, r.ms);
  }
  return true;
}

bool SyncOpencode(bool all, std::vector<store::Event>* events, int64_t* cutoffMs,
                  std::string* err) {
  events->clear();
  *cutoffMs = 0;
  std::string path = OpencodeDBPath();
  if (!common::pathExists(path)) return true;
  return readOpencodeDB(path, all ? 0 : loadOpencodeState(), events, cutoffMs, err);
}

int64_t loadOpencodeState() {
  std::string err;
  std::string path = statePath(&err);
  std::string text;
  if (path.empty() || !common::readFile(path, &text, nullptr)) return 0;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return 0;
  auto it = j.find("after_ms");
  if (it == j.end() || !it->is_number_integer()) return 0;
  return it->get<int64_t>();
}

bool saveOpencodeState(int64_t ms, std::string* err) {
  std::string path = statePath(err);
  if (path.empty()) return false;
  nlohmann::json j = {{"after_ms", ms}};
  return common::writeFileAtomic(path, j.dump(2), 0644, err, common::Sync::none);
}

}  // namespace cli::agent
