#include "server/UploadText.hpp"

namespace server {
namespace {

bool jsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimJsonSpace(std::string_view s) {
  while (!s.empty() && jsonSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && jsonSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The length of the UTF-8 sequence that starts at `i`; 0 when the bytes there
// are not one (an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t utf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  auto follows = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return byte(k) >= lo && byte(k) <= hi;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF)
    return follows(1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF) && follows(2) ? 3 : 0;
  if (lead >= 0xF0 && lead <= 0xF4)
    return follows(1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF) && follows(2) &&
                   follows(3)
               ? 4
               : 0;
  return 0;
}

}  // namespace

std::optional<std::vector<std::string_view>> arrayElements(std::string_view body) {
  size_t i = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < body.size() && jsonSpace(body[i])) ++i;
  if (i == body.size() || body[i] != '[') return std::nullopt;
  std::vector<std::string_view> out;
  size_t depth = 1, start = ++i;
  bool inString = false, escaped = false;
  // An element that is only white space is an error, except the one of "[ ]".
  auto take = [&](size_t end) {
    std::string_view element = trimJsonSpace(body.substr(start, end - start));
    if (!element.empty()) out.push_back(element);
    return !element.empty();
  };
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ',' && depth == 1) {
      if (!take(i)) return std::nullopt;
      start = i + 1;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      if (c != ']' || (!take(i) && !out.empty())) return std::nullopt;
      for (++i; i < body.size(); ++i)
        if (!jsonSpace(body[i])) return std::nullopt;
      return out;
    }
  }
  return std::nullopt;
}

SafeElement safeElement(std::string_view element, size_t maxNesting) {
  SafeElement out;
  out.text.reserve(element.size());
  auto note = [&](std::string problem) {
    if (out.problem.empty()) out.problem = std::move(problem);
  };
  size_t depth = 1;  // the upload's array
  bool inString = false, escaped = false;
  // A string at the row's own level right after "{" or "," names a field;
  // `field` is the last one named, for what a broken text is called.
  bool fieldNext = false, inField = false;
  size_t fieldStart = 0;
  std::string field;
  for (size_t i = 0; i < element.size(); ++i) {
    const char c = element[i];
    const bool kept = depth <= maxNesting;
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        // A name too long to be one of ours is not worth repeating.
        if (inField) field = out.text.size() - fieldStart <= 64 ? out.text.substr(fieldStart) : "";
        inField = false;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        size_t n = utf8Length(element, i);
        if (n == 0) {
          note(inField         ? "a key is not valid UTF-8"
               : field.empty() ? "a text is not valid UTF-8"
                               : field + " is not valid UTF-8");
          if (kept) out.text += "\xEF\xBF\xBD";
          continue;
        }
        if (kept) out.text.append(element.substr(i, n));
        i += n - 1;
        continue;
      }
      if (kept) out.text += c;
      continue;
    }
    bool emitted = kept;
    if (c == '"') {
      inString = true;
      if (depth == 2 && fieldNext) {
        inField = true;
        fieldNext = false;
        fieldStart = out.text.size() + 1;
      }
    } else if (c == '[' || c == '{') {
      emitted = ++depth <= maxNesting;
      if (depth == maxNesting + 1) {
        note("nested deeper than " + std::to_string(maxNesting) + " levels");
        out.text += "null";
      }
      fieldNext = depth == 2 && c == '{';
    } else if (c == ']' || c == '}') {
      // The closing bracket of a value that became null goes with it.
      if (depth > 1) --depth;
    } else if (c == ',' && depth == 2) {
      fieldNext = true;
    }
    if (emitted) out.text += c;
  }
  return out;
}

}  // namespace server
