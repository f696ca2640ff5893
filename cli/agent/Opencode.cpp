#include "cli/agent/Opencode.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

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
  out.push_back(common::joinPath(common::homeDirectory(), ".local/share/opencode/opencode.db"));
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
  // Compared without a lowercase copy: a backfill tests every edited path.
  auto sameFolded = [](std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  };
  constexpr std::string_view kWindowsTemp = "c:\\windows\\temp\\";
  constexpr std::string_view kUserTemp = "\\appdata\\local\\temp\\";
  if (path.size() >= kWindowsTemp.size() &&
      sameFolded(std::string_view(path).substr(0, kWindowsTemp.size()), kWindowsTemp))
    return true;
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
    if (path.size() - at >= kUserTemp.size() &&
        sameFolded(std::string_view(path).substr(at, kUserTemp.size()), kUserTemp))
      return true;
  return false;
}

OpencodeCutoffs loadOpencodeState() {
  std::string err;
  std::string path = statePath(&err);
  std::string text;
  if (path.empty() || !common::readFile(path, &text, nullptr)) return {};
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return {};
  auto ms = [&](const char* key) -> int64_t {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  return {ms("after_ms"), ms("v2_after_ms")};
}

bool opencodeMayHaveNew(const std::string& dbPath, const OpencodeCutoffs& after) {
  common::Db db;
  if (!db.open(dbPath, SQLITE_OPEN_READONLY, nullptr)) return true;
  db.setBusyTimeout(2000);
  // A missing table fails the statement, which counts as "may have": the
  // reader then says what this database is.
  auto any = [&](const char* sql, int64_t afterMs) {
    common::Stmt q(db, sql);
    if (!q.ok()) return true;
    q.bind(1, afterMs);
    return q.step() != SQLITE_ROW || q.int64(0) != 0;
  };
  bool v1 = any("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'part'", 0);
  bool v2 =
      any("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'session_v2'", 0);
  if (!v1 && !v2) return true;
  return (v1 && any("SELECT EXISTS (SELECT 1 FROM part WHERE time_created > ?1) OR "
                    "EXISTS (SELECT 1 FROM message WHERE time_created > ?1)",
                    after.v1Ms)) ||
         (v2 && any("SELECT EXISTS (SELECT 1 FROM session_message WHERE time_created > ?1 "
                    "AND type IN ('user','assistant'))",
                    after.v2Ms));
}

bool saveOpencodeState(const OpencodeCutoffs& cutoffs, std::string* err) {
  std::string path = statePath(err);
  if (path.empty()) return false;
  nlohmann::json j = {{"after_ms", cutoffs.v1Ms}, {"v2_after_ms", cutoffs.v2Ms}};
  return common::writeFileAtomic(path, j.dump(2), 0644, err, common::Sync::none);
}

}  // namespace cli::agent
