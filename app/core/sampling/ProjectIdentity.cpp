#include "app/core/sampling/ProjectIdentity.hpp"

#include <sys/stat.h>

#include <vector>

#include "app/core/Log.hpp"
#include "app/core/sampling/AppIDs.hpp"
#include "app/core/sampling/Characters.hpp"
#include "app/core/sampling/PathNames.hpp"
#include "app/core/sampling/Titles.hpp"
#include "app/core/store/Database.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

// How far up a working directory may sit below its project root.
constexpr int kMaxWalk = 64;
constexpr double kCacheSeconds = 20.0;

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads a small UTF-8 text file. Only regular files are read: a FIFO left
// under a marker's name would otherwise block the sampling thread.
bool readText(const std::string& path, std::string* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string err;
  return common::readFile(path, out, &err) && common::isValidUtf8(*out);
}

struct Marker {
  std::string name;
  std::string branch;
  std::string root;
};

// The marker in `dir`, if present: line 1 names the project, line 2 the
// branch. A marker whose first line is empty counts as absent.
std::optional<Marker> readMarker(const std::string& dir) {
  std::string text;
  if (!readText(common::joinPath(dir, kProjectMarkerName), &text)) return std::nullopt;
  std::vector<std::string_view> lines = splitOn(text, "\n");
  std::string_view name = trimWhitespaceAndNewlines(lines[0]);
  if (name.empty()) return std::nullopt;
  std::string_view branch = lines.size() > 1 ? trimWhitespaceAndNewlines(lines[1]) : "";
  return Marker{std::string(name), std::string(branch), dir};
}

// The branch of the repository whose `.git` entry is `gitPath`. A `.git` file
// is a worktree or submodule link ("gitdir: PATH", relative to `repoRoot`).
std::string gitBranch(const std::string& gitPath, const std::string& repoRoot) {
  std::string gitDir = gitPath;
  std::string link;
  if (!isDirectory(gitPath) && readText(gitPath, &link)) {
    std::string_view text = trimWhitespaceAndNewlines(link);
    if (common::startsWith(text, "gitdir:")) {
      std::string_view target = trimWhitespace(text.substr(7));
      gitDir = !target.empty() && target.front() == '/' ? std::string(target)
                                                        : common::joinPath(repoRoot, target);
    }
  }
  std::string head;
  if (!readText(common::joinPath(gitDir, "HEAD"), &head)) return {};
  std::string_view ref = trimWhitespaceAndNewlines(head);
  if (!common::startsWith(ref, "ref: ")) return {};  // detached head
  ref = trimWhitespace(ref.substr(5));
  if (common::startsWith(ref, "refs/heads/")) ref.remove_prefix(11);
  return std::string(ref);
}

}  // namespace

ProjectIdentity resolveProjectIdentity(std::string_view dir, std::string_view home) {
  const std::string start = standardizePath(dir, home);
  if (start.empty()) return {};

  // The nearest marker and the nearest .git win, each found independently:
  // the walk goes on above one to look for the other.
  std::optional<Marker> marker;
  std::optional<std::string> gitPath;
  std::string repoRoot;
  std::string current = start;
  for (int visited = 0; visited < kMaxWalk; ++visited) {
    if (!marker) marker = readMarker(current);
    if (!gitPath) {
      std::string candidate = common::joinPath(current, ".git");
      if (exists(candidate)) {
        gitPath = candidate;
        repoRoot = current;
      }
    }
    if (marker && gitPath) break;
    std::string parent = parentPath(current);
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }

  std::string branch = gitPath ? gitBranch(*gitPath, repoRoot) : std::string();
  if (marker) {
    return {marker->name, marker->root, marker->branch.empty() ? branch : marker->branch};
  }
  if (gitPath) return {std::string(lastPathComponent(repoRoot)), repoRoot, branch};

  std::string_view folder = lastPathComponent(start);
  if (folder.empty() || folder == "." || folder == "/") return {};
  if (start == standardizePath(home, home) || !isDirectory(start)) return {};
  return {std::string(folder), start, {}};
}

ProjectIdentity ProjectCache::projectIdentity(std::string_view dir) {
  if (dir.empty() || dir == "/") return {};
  const double now = clock_.monotonic();
  auto it = entries_.find(std::string(dir));
  if (it != entries_.end() && now - it->second.at < kCacheSeconds) return it->second.id;
  ProjectIdentity id = resolveProjectIdentity(dir, home_);
  entries_.insert_or_assign(std::string(dir), Entry{id, now});
  return id;
}

void ProjectPaths::rememberProject(std::string_view path) {
  std::string_view folder = lastPathComponent(path);
  if (folder.empty() || folder == "/") return;
  byName_.insert_or_assign(std::string(folder), std::string(path));
}

std::optional<std::string> ProjectPaths::projectPathByName(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

void seedProjectPaths(const Database& db, ProjectPaths& paths) {
  common::Stmt stmt(db.db(),
                    "SELECT DISTINCT project FROM heartbeat WHERE project IS NOT NULL AND project "
                    "LIKE '/%';");
  if (!stmt.ok()) return;
  int rows = 0;
  while (stmt.step() == SQLITE_ROW) {
    std::optional<std::string> project = stmt.optText(0);
    if (!project) continue;
    ++rows;
    paths.rememberProject(*project);
  }
  log("learned " + std::to_string(paths.size()) + " project paths from " + std::to_string(rows) +
      " history rows");
}

std::optional<std::string> projectNameFromApp(std::string_view appName, std::string_view title,
                                              const std::optional<std::string>& tool,
                                              const std::optional<std::string>& projectPath,
                                              std::string_view appID) {
  if (lowercased(appName) == "powhttp") return "powhttp";
  if (isJetBrainsApp(appName, appID)) return jetBrainsProjectName(title);
  if (tool && !tool->empty() && isTerminalApp(appName, appID) && projectPath &&
      common::startsWith(*projectPath, "/")) {
    std::string_view folder = lastPathComponent(*projectPath);
    if (!folder.empty() && folder != "/") return std::string(folder);
  }
  return std::nullopt;
}

}  // namespace app
