#include "cli/agent/ClaudeTranscript.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "cli/agent/ClaudeLine.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace fs = std::filesystem;

namespace {

// Names a shell glob's "*" would match: not hidden.
bool visible(const fs::path& p) {
  return !p.filename().string().starts_with(".");
}

void listMatching(const fs::path& dir, std::string_view prefix, std::vector<std::string>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!visible(it->path()) || !name.starts_with(prefix) || !name.ends_with(".jsonl")) continue;
    std::error_code sec;
    if (it->is_directory(sec)) continue;
    out->push_back(it->path().string());
  }
}

void listSubdirs(const fs::path& dir, std::vector<fs::path>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (visible(it->path()) && it->is_directory(sec)) out->push_back(it->path());
  }
}

void listSubagents(const fs::path& sessionDir, std::vector<std::string>* out) {
  fs::path sub = sessionDir / "subagents";
  listMatching(sub, "agent-", out);
  std::vector<fs::path> workflows;
  listSubdirs(sub / "workflows", &workflows);
  for (const auto& w : workflows) listMatching(w, "agent-", out);
}

bool isSubagentPath(const std::string& path) {
  return path.find("/subagents/") != std::string::npos;
}

std::string fallbackSession(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name.ends_with(".jsonl")) name.resize(name.size() - 6);
  return name;
}

}  // namespace

std::vector<std::string> ClaudeSubagentTranscripts(const std::string& transcript) {
  std::vector<std::string> out;
  if (!transcript.ends_with(".jsonl")) return out;
  listSubagents(transcript.substr(0, transcript.size() - 6), &out);
  std::sort(out.begin(), out.end());
  return out;
}

bool ClaudeTranscripts(std::vector<std::string>* paths, std::string* err) {
  paths->clear();
  std::vector<fs::path> projects;
  listSubdirs(ClaudeDir(), &projects);
  for (const auto& project : projects) {
    listMatching(project, "", paths);
    std::vector<fs::path> sessions;
    listSubdirs(project, &sessions);
    for (const auto& s : sessions) listSubagents(s, paths);
  }
  struct Entry {
    std::string path;
    bool known;
    struct timespec mtime;
  };
  std::vector<Entry> entries;
  entries.reserve(paths->size());
  for (auto& p : *paths) {
    struct stat st;
    bool ok = ::stat(p.c_str(), &st) == 0;
    entries.push_back({std::move(p), ok, ok ? st.st_mtim : timespec{}});
  }
  // Newest first; where a file could not be examined, fall back to the path.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (!a.known || !b.known) return a.path < b.path;
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.path < b.path;
  });
  paths->clear();
  for (auto& e : entries) paths->push_back(std::move(e.path));
  return true;
}

bool readClaudeTranscript(const std::string& path, int64_t offset, size_t batch,
                          const EventSink& sink, int64_t* newOffset, std::string* err) {
  ClaudeLineContext ctx{fallbackSession(path), isSubagentPath(path)};
  static thread_local std::unique_ptr<ClaudeLineReader> reader;
  if (!reader) reader = std::make_unique<ClaudeLineReader>();
  return readEventLines(
      path, offset, batch,
      [&](std::string_view line, size_t capacity, std::vector<store::Event>* out) {
        reader->read(line, capacity, ctx, out);
      },
      sink, newOffset, err);
}

bool ParseClaudeTranscript(const std::string& path, int64_t offset,
                           std::vector<store::Event>* events, int64_t* newOffset,
                           std::string* err) {
  events->clear();
  return readClaudeTranscript(
      path, offset, static_cast<size_t>(-1),
      [&](std::vector<store::Event>& batch) {
        std::move(batch.begin(), batch.end(), std::back_inserter(*events));
        return true;
      },
      newOffset, err);
}

}  // namespace cli::agent
