#include "app/core/sampling/Characters.hpp"

#include <utf8proc.h>

namespace app {
namespace {

struct Decoded {
  char32_t scalar;  // kNoScalar for an invalid byte
  size_t length;    // at least 1 while input remains
};

Decoded decodeAt(std::string_view s, size_t pos) {
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                                        static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n < 1) return {kNoScalar, 1};
  return {static_cast<char32_t>(cp), static_cast<size_t>(n)};
}

// The last scalar of `s`, found by stepping back over continuation bytes.
Decoded decodeLast(std::string_view s) {
  size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  Decoded d = decodeAt(s, start);
  if (d.scalar == kNoScalar || start + d.length != s.size()) return {kNoScalar, 1};
  return d;
}

bool isWhitespace(char32_t c) {
  if (c == '\t' || c == ' ') return true;
  if (c < 0x80 || c == kNoScalar) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

bool isWhitespaceOrNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 || isWhitespace(c);
}

template <class Pred>
std::string_view trimScalars(std::string_view s, Pred drop) {
  while (!s.empty()) {
    Decoded d = decodeAt(s, 0);
    if (!drop(d.scalar)) break;
    s.remove_prefix(d.length);
  }
  while (!s.empty()) {
    Decoded d = decodeLast(s);
    if (!drop(d.scalar)) break;
    s.remove_suffix(d.length);
  }
  return s;
}

}  // namespace

size_t firstCharacterLength(std::string_view s) {
  if (s.empty()) return 0;
  Decoded first = decodeAt(s, 0);
  if (first.scalar == kNoScalar) return 1;
  utf8proc_int32_t state = 0;
  char32_t prev = first.scalar;
  size_t pos = first.length;
  while (pos < s.size()) {
    Decoded next = decodeAt(s, pos);
    if (next.scalar == kNoScalar) break;
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                         static_cast<utf8proc_int32_t>(next.scalar), &state))
      break;
    prev = next.scalar;
    pos += next.length;
  }
  return pos;
}

char32_t singleScalar(std::string_view character) {
  if (character.empty()) return kNoScalar;
  Decoded d = decodeAt(character, 0);
  return d.length == character.size() ? d.scalar : kNoScalar;
}

std::string utf8(char32_t scalar) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(scalar), buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::string lowercased(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++pos;
      continue;
    }
    Decoded d = decodeAt(s, pos);
    if (d.scalar == kNoScalar)
      out.push_back(s[pos]);  // kept as it was: lower-casing never repairs
    else
      out += utf8(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.scalar))));
    pos += d.length;
  }
  return out;
}

std::string_view trimWhitespace(std::string_view s) {
  return trimScalars(s, isWhitespace);
}

std::string_view trimWhitespaceAndNewlines(std::string_view s) {
  return trimScalars(s, isWhitespaceOrNewline);
}

std::vector<std::string_view> splitOn(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t at = s.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.push_back(s.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

std::string repairedUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    Decoded d = decodeAt(s, pos);
    if (d.scalar == kNoScalar)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(pos, d.length));
    pos += d.length;
  }
  return out;
}

}  // namespace app
