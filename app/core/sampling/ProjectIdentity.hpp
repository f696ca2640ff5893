#pragma once
// Which project a working directory belongs to. A directory resolves upward to
// the nearest `.vanto.zarn-project` marker (name, optional branch) and the
// nearest `.git` (root and branch); without either, a plain folder names
// itself. The app keeps two caches for this, each one object that the shell
// creates once: the resolved identities of the last 20 seconds, and the folder
// names seen with full paths, which turn a bare name in a window title back
// into a path.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/core/Clock.hpp"

namespace app {

class Database;

// All three fields are empty when the project is unknown.
struct ProjectIdentity {
  std::string name;    // display name
  std::string root;    // absolute path of the project's root directory
  std::string branch;  // git branch, or the branch the marker names

  bool empty() const { return name.empty() && root.empty() && branch.empty(); }
  bool operator==(const ProjectIdentity&) const = default;
};

// The marker file that makes a directory a project root; the CLI reads it too.
inline constexpr std::string_view kProjectMarkerName = ".vanto.zarn-project";

// The uncached resolution of `dir`; `home` is the user's home directory, which
// never names a project by itself.
ProjectIdentity resolveProjectIdentity(std::string_view dir, std::string_view home);

// `projectCache`: identities by the directory text exactly as asked, reused for
// 20 seconds of the monotonic clock so that a branch change shows within that.
class ProjectCache {
 public:
  ProjectCache(Clock& clock, std::string home) : clock_(clock), home_(std::move(home)) {}

  // Empty text and "/" give the empty identity without touching anything.
  ProjectIdentity projectIdentity(std::string_view dir);

 private:
  struct Entry {
    ProjectIdentity id;
    double at;  // monotonic seconds when resolved
  };
  Clock& clock_;
  const std::string home_;
  std::unordered_map<std::string, Entry> entries_;  // never pruned: one per directory seen
};

// `projectPathByName`: folder name (last path component, exact text) to the
// full path last seen with it. Entries are replaced, never removed.
class ProjectPaths {
 public:
  // Records `path` under its last component; "" and "/" change nothing.
  void rememberProject(std::string_view path);
  std::optional<std::string> projectPathByName(std::string_view name) const;
  size_t size() const { return byName_.size(); }

 private:
  std::unordered_map<std::string, std::string> byName_;
};

// Fills `paths` from the absolute project paths in `heartbeat` and logs
// "learned N project paths from M history rows". A query that cannot be
// prepared seeds and logs nothing.
void seedProjectPaths(const Database& db, ProjectPaths& paths);

// A project name for applications whose titles carry it: "powhttp" itself,
// JetBrains IDEs (the head of the title), and terminals running a tool in an
// absolute directory (that directory's name). IDEs and terminals are known by
// name or by identifier (`appID`).
std::optional<std::string> projectNameFromApp(std::string_view appName, std::string_view title,
                                              const std::optional<std::string>& tool,
                                              const std::optional<std::string>& projectPath,
                                              std::string_view appID = {});

}  // namespace app
