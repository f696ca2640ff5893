#include "cli/agent/Quote.hpp"

#include <cstdio>

namespace cli::agent {

std::string shellSingleQuotedContent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out;
}

std::string shellWord(std::string_view s) {
  bool plain = !s.empty();
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
              c == '@' || c == '%' || c >= 0x80;
    if (!ok) plain = false;
  }
  if (plain) return std::string(s);
  return "'" + shellSingleQuotedContent(s) + "'";
}

std::string shellDoubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string jsStringContent(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      // U+2028 and U+2029 end a line inside older JavaScript string literals.
      out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t at = text.find(placeholder, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(value);
    pos = at + placeholder.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string placeholderValue(std::string_view text, std::string_view templ,
                             std::string_view placeholder) {
  size_t at = templ.find(placeholder);
  if (at == std::string_view::npos) return "";
  size_t lineStart = templ.rfind('\n', at);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t afterAt = at + placeholder.size();
  std::string_view before = templ.substr(lineStart, at - lineStart);
  std::string_view after = templ.substr(afterAt, templ.find('\n', afterAt) - afterAt);
  size_t start = text.find(before);
  if (start == std::string_view::npos) return "";
  start += before.size();
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  size_t end = line.rfind(after);
  return end == std::string_view::npos ? "" : std::string(line.substr(0, end));
}

}  // namespace cli::agent
