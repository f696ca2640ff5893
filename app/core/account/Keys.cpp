#include "app/core/account/Keys.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <mutex>

#include "app/core/sampling/Characters.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

#ifndef VANTO_VERSION
#define VANTO_VERSION "dev"
#endif

namespace app {
namespace {

// Counts user-perceived characters.
long characterCount(std::string_view text) {
  long count = 0;
  while (!text.empty()) {
    text.remove_prefix(firstCharacterLength(text));
    ++count;
  }
  return count;
}

// Reads a key or device file as UTF-8 text; "" when missing, unreadable or not UTF-8.
std::string readText(const std::string& path) {
  std::string data, err;
  if (!common::readFile(path, &data, &err) || !common::isValidUtf8(data)) return {};
  // Editors on some systems start UTF-8 files with a byte order mark; it is
  // not part of the key.
  if (common::startsWith(data, "\xEF\xBB\xBF")) data.erase(0, 3);
  return std::string(trimKeyText(data));
}

}  // namespace

std::string_view trimKeyText(std::string_view text) {
  return trimWhitespaceAndNewlines(text);
}

bool isPlausibleKey(std::string_view text) {
  std::string_view trimmed = trimKeyText(text);
  int pieces = 0;
  for (const std::string& piece : common::split(trimmed, '-')) {
    if (piece.empty()) continue;
    if (characterCount(piece) != 4) return false;
    ++pieces;
  }
  return pieces == 6;
}

std::string readKey(const AppPaths& paths) {
  // Every sample asks for the key. Its text is kept with what identifies the
  // file's content (device, inode, size, change and modification times) and
  // the file is read again only when one of them differs; a file that changed
  // in the last seconds is read every time, since file times tick coarsely and
  // a rewrite of the same size within one tick would keep them all.
  struct Memo {
    std::string path, text;
    struct stat st {};
  };
  static std::mutex mu;
  static Memo memo;
  struct stat st {};
  if (::stat(paths.keyPath.c_str(), &st) != 0) return {};
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  {
    std::lock_guard lock(mu);
    if (memo.path == paths.keyPath && memo.st.st_dev == st.st_dev && memo.st.st_ino == st.st_ino &&
        memo.st.st_size == st.st_size && same(memo.st.st_mtim, st.st_mtim) &&
        same(memo.st.st_ctim, st.st_ctim))
      return memo.text;
  }
  std::string text = readText(paths.keyPath);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  constexpr time_t kSettledSeconds = 2;
  bool settled = st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec &&
                 st.st_ctim.tv_sec + kSettledSeconds < now.tv_sec;
  std::lock_guard lock(mu);
  if (settled)
    memo = Memo{paths.keyPath, text, st};
  else if (memo.path == paths.keyPath)
    memo = Memo{};
  return text;
}

bool hasValidKey(const AppPaths& paths) {
  return isPlausibleKey(readKey(paths));
}

bool storeKey(const AppPaths& paths, std::string_view text) {
  std::string key(trimKeyText(text));
  if (!isPlausibleKey(key)) return false;
  std::string err;
  common::makeDirs(paths.dataDir, 0755, &err);
  return common::writeFileAtomic(paths.keyPath, key + "\n", 0600, &err);
}

void clearKey(const AppPaths& paths) {
  ::unlink(paths.keyPath.c_str());
}

std::string deviceID(const AppPaths& paths) {
  std::string id = readText(paths.devicePath);
  if (!id.empty()) return id;
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  id = text;
  std::string err;
  common::makeDirs(paths.dataDir, 0755, &err);
  common::writeFileAtomic(paths.devicePath, id + "\n", 0600, &err);
  return id;
}

const std::string& appVersion() {
  static const std::string version = VANTO_VERSION;
  return version;
}

}  // namespace app
