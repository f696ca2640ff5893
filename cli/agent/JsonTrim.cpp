#include "cli/agent/JsonTrim.hpp"

#include <cstring>

namespace cli::agent {
namespace {

// Deeper lines are left to the parser, which has a limit of its own.
constexpr int kMaxDepth = 256;

class Walk {
 public:
  Walk(std::string_view line, std::string* out) : s_(line.data()), n_(line.size()), out_(out) {}

  bool object(std::span<const KeptMember> keep) {
    space();
    if (!filtered(keep)) return false;
    space();
    return i_ == n_;
  }

 private:
  const char* s_;
  size_t n_;
  size_t i_ = 0;
  int depth_ = 0;
  std::string* out_;

  void space() {
    while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  bool take(char c) {
    space();
    if (i_ >= n_ || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  // From just inside an opening quote to just past the closing one: the
  // first quote not escaped, that is, behind an even run of backslashes.
  // Most of a line's bytes are in strings, and memchr passes over them faster
  // than anything that looks at each byte.
  bool string() {
    const size_t start = i_;
    while (true) {
      const void* q = std::memchr(s_ + i_, '"', n_ - i_);
      if (!q) return false;
      size_t at = static_cast<size_t>(static_cast<const char*>(q) - s_);
      size_t backslashes = 0;
      while (at - backslashes > start && s_[at - backslashes - 1] == '\\') ++backslashes;
      i_ = at + 1;
      if (backslashes % 2 == 0) return true;
    }
  }

  bool literal(const char* word) {
    size_t len = std::strlen(word);
    if (n_ - i_ < len || std::memcmp(s_ + i_, word, len) != 0) return false;
    i_ += len;
    return true;
  }

  // A number's characters; what they spell is the parser's to check, as it
  // is for the numbers it reads.
  bool number() {
    size_t start = i_;
    auto numeric = [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    while (i_ < n_ && numeric(s_[i_])) ++i_;
    return i_ > start;
  }

  // The members of the object or the elements of the array at i_, each
  // read by `item`, up to the `close` that ends them.
  template <class Item>
  bool sequence(char close, Item&& item) {
    if (++depth_ > kMaxDepth) return false;
    ++i_;  // '{' or '['
    space();
    if (i_ < n_ && s_[i_] == close) {
      ++i_;
      --depth_;
      return true;
    }
    while (true) {
      space();
      if (!item()) return false;
      space();
      if (i_ >= n_) return false;
      char c = s_[i_++];
      if (c == close) break;
      if (c != ',') return false;
    }
    --depth_;
    return true;
  }

  // Calls `member(keyStart, keyEnd)` for each member of the object at i_,
  // with i_ at its value; the member moves i_ past the value.
  template <class Member>
  bool members(Member&& member) {
    return sequence('}', [&] {
      if (i_ >= n_ || s_[i_] != '"') return false;
      size_t keyStart = ++i_;
      if (!string()) return false;
      size_t keyEnd = i_ - 1;
      if (!take(':')) return false;
      space();
      return member(keyStart, keyEnd);
    });
  }

  template <class Element>
  bool elements(Element&& element) {
    return sequence(']', element);
  }

  // Passes over the value at i_.
  bool skip() {
    if (i_ >= n_) return false;
    switch (s_[i_]) {
      case '{':
        return members([&](size_t, size_t) { return skip(); });
      case '[':
        return elements([&] { return skip(); });
      case '"':
        ++i_;
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool whole() {
    size_t start = i_;
    if (!skip()) return false;
    out_->append(s_ + start, i_ - start);
    return true;
  }

  // The value at i_ with only what `keep` names.
  bool filtered(std::span<const KeptMember> keep) {
    if (i_ >= n_) return false;
    switch (s_[i_]) {
      case '{': {
        out_->push_back('{');
        bool first = true;
        bool ok = members([&](size_t keyStart, size_t keyEnd) {
          std::string_view key(s_ + keyStart, keyEnd - keyStart);
          for (const KeptMember& k : keep) {
            if (k.key != key) continue;
            if (!first) out_->push_back(',');
            first = false;
            out_->append(s_ + keyStart - 1, keyEnd - keyStart + 2).push_back(':');
            return k.inside.empty() ? whole() : filtered(k.inside);
          }
          return skip();
        });
        out_->push_back('}');
        return ok;
      }
      case '[': {
        out_->push_back('[');
        bool first = true;
        bool ok = elements([&] {
          if (!first) out_->push_back(',');
          first = false;
          return filtered(keep);
        });
        out_->push_back(']');
        return ok;
      }
      default:
        return whole();
    }
  }
};

}  // namespace

bool trimJsonObject(std::string_view line, std::span<const KeptMember> keep, std::string* out) {
  out->clear();
  Walk walk(line, out);
  size_t start = line.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || line[start] != '{') return false;
  return walk.object(keep);
}

}  // namespace cli::agent
