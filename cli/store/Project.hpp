#pragma once
// Folder projects: the CLI knows the folder an agent runs in and the paths it
// edits; this turns a folder into a project (name, root, branch) from the
// project marker file or the enclosing git repository, with the folder's own
// name as the last resort. The event writer, today's count and the uploader
// all go through it.

#include <string>
#include <utility>

namespace cli::store {

// All fields empty means "no project". Root is an absolute directory.
struct ProjectInfo {
  std::string Name;
  std::string Root;
  std::string Branch;
};

// Name of the marker file a user drops into a project root: line 1 is the
// project name, line 2 (optional) the branch.
inline constexpr const char* kProjectMarker = ".vanto.zarn-project";

// Cached for the life of the process, keyed by `dir` exactly as given; results
// without a project are cached too. "" and "/" give no project.
ProjectInfo DetectProject(const std::string& dir);

// Whether `path` is an existing directory, remembered for the life of the
// process as DetectProject's answers are: a backfill asks for the same edited
// files and folders thousands of times.
bool isDirectoryCached(const std::string& path);

// The marker wins over a repository even when the repository is nearer.
ProjectInfo detectProjectUncached(const std::string& dir);

struct Found {
  std::string path;  // dir-or-ancestor/name
  std::string dir;   // the directory holding it
  bool found = false;
};

// Looks for `name` in the lexically cleaned `dir` and its parents, up to 64
// levels. The entry counts whatever it is (file, directory, link, even a
// dangling link): a final symbolic link is not followed.
Found findUpward(const std::string& dir, const std::string& name);

// Branch from a `.git` directory, or from a `.git` file ("gitdir: PATH") of a
// worktree or submodule. Empty when detached or unreadable.
std::string gitBranch(const std::string& dotGit);

// The folder itself as a project: its last path component. None for "", "/",
// the home directory, or anything that is not an existing directory.
ProjectInfo FolderProject(const std::string& dir);

// (name, root) for a row without a project name: detection, then the folder
// fallback. Empty for an empty or relative `dir`.
std::pair<std::string, std::string> ProjectForDir(const std::string& dir);

// Lexical clean as Go's filepath.Clean does it: no doubled or trailing
// slashes, no "." components, ".." resolved against the text (not the disk).
// "" gives ".".
std::string cleanPath(const std::string& path);
// Everything but the last component, cleaned ("/a/b" -> "/a", "a" -> ".").
std::string parentDir(const std::string& path);
// The last component ("/a/b/" -> "b", "/" -> "/", "" -> ".").
std::string baseName(const std::string& path);

}  // namespace cli::store
