#include "cli/store/Project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::store {
namespace {

constexpr int kMaxLevels = 64;
// Markers, HEAD and .git files are a line or two; a larger file is not one of
// ours, and reading a prefix keeps a stray huge file from costing anything.
constexpr size_t kSmallFileLimit = 64 * 1024;

// Text we can store and show: no NUL bytes and well-formed UTF-8. A marker or
// HEAD that fails this is binary junk and is treated as unreadable.
bool readSmallTextFile(const std::string& path, std::string* out) {
  std::string ignored;
  if (!common::readFilePrefix(path, kSmallFileLimit, out, &ignored)) return false;
  return out->find('\0') == std::string::npos && common::isValidUtf8(*out);
}

bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<std::string, ProjectInfo>& cache() {
  static std::unordered_map<std::string, ProjectInfo> c;
  return c;
}

// Past this many paths the directory cache starts over, so a backfill over
// years of history keeps a bounded footprint.
constexpr size_t kDirectoryCacheLimit = 1 << 16;

std::unordered_map<std::string, bool>& directoryCache() {
  static std::unordered_map<std::string, bool> c;
  return c;
}

// Line 1 is the name, line 2 the branch; CR LF files read like LF files.
bool readMarker(const std::string& path, ProjectInfo* out) {
  std::string text;
  if (!readSmallTextFile(path, &text)) return false;
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  std::vector<std::string> lines = common::split(lf, '\n');
  std::string name(common::trimSpace(lines[0]));
  if (name.empty()) return false;
  out->Name = name;
  out->Branch = lines.size() > 1 ? std::string(common::trimSpace(lines[1])) : "";
  return true;
}

}  // namespace

std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        // Drop the separator left behind, but never the root itself.
        if (out.size() > dotdot && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  return out.empty() ? "." : out;
}

std::string parentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  return cleanPath(slash == std::string::npos ? "" : path.substr(0, slash + 1));
}

std::string baseName(const std::string& path) {
  if (path.empty()) return ".";
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty()) return "/";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

Found findUpward(const std::string& dir, const std::string& name) {
  std::string level = cleanPath(dir);
  for (int i = 0; i < kMaxLevels; ++i) {
    std::string candidate = cleanPath(common::joinPath(level, name));
    if (lexists(candidate)) return {candidate, level, true};
    std::string parent = parentDir(level);
    if (parent == level) break;
    level = parent;
  }
  return {};
}

std::string gitBranch(const std::string& dotGit) {
  std::string gitDir = dotGit;
  struct stat st;
  if (::stat(dotGit.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    std::string text;
    if (!readSmallTextFile(dotGit, &text)) return "";
    std::string_view line = common::trimSpace(text);
    if (!common::startsWith(line, "gitdir:")) return "";
    std::string target(common::trimSpace(line.substr(7)));
    if (target.empty()) return "";
    gitDir = target[0] == '/' ? target : common::joinPath(parentDir(dotGit), target);
  }
  std::string head;
  if (!readSmallTextFile(common::joinPath(gitDir, "HEAD"), &head)) return "";
  std::string_view ref = common::trimSpace(head);
  if (!common::startsWith(ref, "ref: ")) return "";  // detached
  ref = common::trimSpace(ref.substr(5));
  if (common::startsWith(ref, "refs/heads/")) ref.remove_prefix(11);
  return std::string(ref);
}

ProjectInfo detectProjectUncached(const std::string& dir) {
  if (Found marker = findUpward(dir, kProjectMarker); marker.found) {
    ProjectInfo info;
    if (readMarker(marker.path, &info)) {
      info.Root = marker.dir;
      return info;
    }
  }
  if (Found git = findUpward(dir, ".git"); git.found)
    return {baseName(git.dir), git.dir, gitBranch(git.path)};
  return {};
}

ProjectInfo DetectProject(const std::string& dir) {
  if (dir.empty() || dir == "/") return {};
  {
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache().find(dir);
    if (it != cache().end()) return it->second;
  }
  // The file system is read without the lock; two threads detecting the same
  // folder at once store the same answer twice, which is harmless.
  ProjectInfo info = detectProjectUncached(dir);
  std::lock_guard<std::mutex> lock(cacheMutex());
  cache()[dir] = info;
  return info;
}

bool isDirectoryCached(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = directoryCache().find(path);
    if (it != directoryCache().end()) return it->second;
  }
  bool isDir = common::isDirectory(path);
  std::lock_guard<std::mutex> lock(cacheMutex());
  if (directoryCache().size() >= kDirectoryCacheLimit) directoryCache().clear();
  directoryCache()[path] = isDir;
  return isDir;
}

ProjectInfo FolderProject(const std::string& dir) {
  if (dir.empty() || dir == "/") return {};
  std::string clean = cleanPath(dir);
  std::string base = baseName(clean);
  if (base.empty() || base == "." || base == "/") return {};
  if (clean == cleanPath(common::homeDirectory())) return {};
  if (!isDirectoryCached(clean)) return {};
  return {base, clean, ""};
}

std::pair<std::string, std::string> ProjectForDir(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return {};
  ProjectInfo info = DetectProject(dir);
  if (info.Name.empty()) info = FolderProject(dir);
  return {info.Name, info.Root};
}

}  // namespace cli::store
