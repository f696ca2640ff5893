#include "app/core/sampling/TrackedApps.hpp"

#include <sys/stat.h>

#include "app/core/Log.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

constexpr double kCheckInterval = 3.0;

std::optional<timespec> modificationTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  if (!a || !b) return !a && !b;
  return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

}  // namespace

std::set<std::string> parseTrackedApps(std::string_view text) {
  std::set<std::string> ids;
  for (const std::string& line : common::split(text, '\n')) {
    std::string_view id = common::trimChars(line, " \t");
    if (id.empty() || id.front() == '#') continue;
    ids.emplace(id);
  }
  return ids;
}

std::string formatTrackedApps(const std::set<std::string>& ids) {
  std::string text =
      "# vanto.zarn: bundle IDs of apps to track, one per line.\n"
      "# Anything not listed here is never recorded.\n";
  // std::set orders by bytes, which for UTF-8 is code point order.
  for (const std::string& id : ids) text += id + "\n";
  return text;
}

void TrackedApps::reloadTrackedIfNeeded() {
  double now = clock_.monotonic();
  if (now - checkedAt_ < kCheckInterval) return;
  checkedAt_ = now;

  std::optional<timespec> date = modificationTime(paths_.trackedPath);
  if (!date && !stamp_ && !exists_) return;
  if (date && sameTime(date, stamp_) && exists_) return;
  stamp_ = date;

  std::string text, err;
  if (!common::readFile(paths_.trackedPath, &text, &err) || !common::isValidUtf8(text)) {
    exists_ = false;
    ids_.clear();
    return;
  }
  exists_ = true;
  ids_ = parseTrackedApps(text);
  log("tracking " + std::to_string(ids_.size()) + " apps");
}

void TrackedApps::setTrackedApps(const std::set<std::string>& ids) {
  std::string err;
  common::makeDirs(paths_.dataDir, 0755, &err);
  common::writeFileAtomic(paths_.trackedPath, formatTrackedApps(ids), 0600, &err);
  checkedAt_ = -1'000'000'000.0;
  reloadTrackedIfNeeded();
}

}  // namespace app
