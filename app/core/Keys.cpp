#include "app/core/Keys.hpp"

#include <unistd.h>
#include <utf8proc.h>
#include <uuid/uuid.h>

#include "common/Files.hpp"
#include "common/Text.hpp"

#ifndef VANTO_VERSION
#define VANTO_VERSION "dev"
#endif

namespace app {
namespace {

// Counts grapheme clusters; -1 when the text is not UTF-8.
long graphemeCount(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t prev = -1, state = 0;
  long count = 0;
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n < 0) return -1;
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) ++count;
    prev = cp;
    p += n;
    left -= n;
  }
  return count;
}

bool isUnicodeSpace(utf8proc_int32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85) return true;
  auto category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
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
  auto scalarAt = [&](size_t i, utf8proc_int32_t* cp) {
    return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + i,
                            static_cast<utf8proc_ssize_t>(text.size() - i), cp);
  };
  size_t start = 0;
  while (start < text.size()) {
    utf8proc_int32_t cp;
    auto n = scalarAt(start, &cp);
    if (n <= 0 || !isUnicodeSpace(cp)) break;
    start += static_cast<size_t>(n);
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the first byte of the last scalar.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    utf8proc_int32_t cp;
    auto n = scalarAt(k, &cp);
    if (n <= 0 || static_cast<size_t>(n) != end - k || !isUnicodeSpace(cp)) break;
    end = k;
  }
  return text.substr(start, end - start);
}

bool isPlausibleKey(std::string_view text) {
  std::string_view trimmed = trimKeyText(text);
  int pieces = 0;
  for (const std::string& piece : common::split(trimmed, '-')) {
    if (piece.empty()) continue;
    if (graphemeCount(piece) != 4) return false;
    ++pieces;
  }
  return pieces == 6;
}

std::string readKey(const AppPaths& paths) {
  return readText(paths.keyPath);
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
