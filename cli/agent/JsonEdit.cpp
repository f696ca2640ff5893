#include "cli/agent/JsonEdit.hpp"

#include <algorithm>
#include <memory>

namespace cli::agent {
namespace {

// Where a value lies in the text, and for containers where its parts lie.
struct Node {
  enum Kind { kObject, kArray, kOther } kind = kOther;
  size_t begin = 0, end = 0;  // [begin, end): the value, brackets included
  struct Member {
    std::string key;
    size_t keyBegin;
    std::unique_ptr<Node> value;
  };
  std::vector<Member> members;                  // objects
  std::vector<std::unique_ptr<Node>> elements;  // arrays
};

// A scanner for text nlohmann already accepted: it only has to find spans.
class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  std::unique_ptr<Node> value() {
    skipSpace();
    auto n = std::make_unique<Node>();
    n->begin = pos_;
    if (at('{')) {
      n->kind = Node::kObject;
      ++pos_;
      skipSpace();
      while (!at('}') && pos_ < t_.size()) {
        size_t keyBegin = pos_;
        std::string key = string();
        skipSpace();
        ++pos_;  // ':'
        n->members.push_back({std::move(key), keyBegin, value()});
        skipSpace();
        if (at(',')) ++pos_;
        skipSpace();
      }
      ++pos_;
    } else if (at('[')) {
      n->kind = Node::kArray;
      ++pos_;
      skipSpace();
      while (!at(']') && pos_ < t_.size()) {
        n->elements.push_back(value());
        skipSpace();
        if (at(',')) ++pos_;
        skipSpace();
      }
      ++pos_;
    } else if (at('"')) {
      string();
    } else {
      while (pos_ < t_.size() &&
             std::string_view(",]} \t\r\n/").find(t_[pos_]) == std::string_view::npos)
        ++pos_;
    }
    n->end = pos_;
    return n;
  }

 private:
  bool at(char c) const { return pos_ < t_.size() && t_[pos_] == c; }

  void skipSpace() {
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '/') {
        while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '*') {
        size_t close = t_.find("*/", pos_ + 2);
        pos_ = close == std::string_view::npos ? t_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  // The raw text of a string, quotes included, decoded by nlohmann.
  std::string string() {
    size_t begin = pos_++;
    while (pos_ < t_.size() && t_[pos_] != '"') pos_ += t_[pos_] == '\\' ? 2 : 1;
    ++pos_;
    auto j = nlohmann::json::parse(t_.substr(begin, pos_ - begin), nullptr, false);
    return j.is_string() ? j.get<std::string>() : "";
  }

  std::string_view t_;
  size_t pos_ = 0;
};

struct Change {
  size_t at, erase;
  std::string insert;
};

std::string apply(std::string text, std::vector<Change> changes) {
  // From the end, so that earlier positions stay valid; at one position the
  // cut before the insertion, so that the insertion stays.
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return a.at != b.at ? a.at > b.at : a.erase > b.erase;
  });
  for (const auto& c : changes) text.replace(c.at, c.erase, c.insert);
  return text;
}

// One level of indentation as the file has it: the white space before its
// first indented line, else two spaces.
std::string indentUnit(std::string_view text) {
  size_t nl = text.find('\n');
  while (nl != std::string_view::npos) {
    size_t i = nl + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i > nl + 1 && i < text.size() && text[i] != '\n')
      return std::string(text.substr(nl + 1, i - nl - 1));
    nl = text.find('\n', nl + 1);
  }
  return "  ";
}

std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// `j` pretty-printed as the file indents, its first line at `depth`.
std::string render(const nlohmann::json& j, const std::string& unit, int depth) {
  const bool tabs = !unit.empty() && unit[0] == '\t';
  std::string text = j.dump(static_cast<int>(unit.size()), tabs ? '\t' : ' ');
  std::string pad = repeat(unit, depth), out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += pad;
  }
  return out;
}

// The span to cut to remove part `i` of the container `parts` (given as
// [begin, end) pairs) spanning [open, close] : its separator with it, so
// that a part added by appendPart goes without a trace.
std::pair<size_t, size_t> cutSpan(const std::vector<std::pair<size_t, size_t>>& parts, size_t i,
                                  size_t open, size_t close) {
  if (parts.size() == 1) return {open + 1, close};
  if (i > 0) return {parts[i - 1].second, parts[i].second};
  return {parts[0].first, parts[1].first};
}

// Appends `item` (rendered) as the last part of a container.
Change appendPart(const std::vector<std::pair<size_t, size_t>>& parts, size_t open, size_t close,
                  const std::string& item, const std::string& unit, int depth) {
  if (parts.empty())
    return {open + 1, close - open - 1,
            "\n" + repeat(unit, depth + 1) + item + "\n" + repeat(unit, depth)};
  return {parts.back().second, 0, ",\n" + repeat(unit, depth + 1) + item};
}

std::vector<std::pair<size_t, size_t>> spans(const Node& n) {
  std::vector<std::pair<size_t, size_t>> out;
  if (n.kind == Node::kObject)
    for (const auto& m : n.members) out.push_back({m.keyBegin, m.value->end});
  else
    for (const auto& e : n.elements) out.push_back({e->begin, e->end});
  return out;
}

// The last member named `key`, as JSON readers take it.
const Node::Member* member(const Node& obj, std::string_view key, size_t* index) {
  const Node::Member* found = nullptr;
  for (size_t i = 0; i < obj.members.size(); ++i)
    if (obj.members[i].key == key) {
      found = &obj.members[i];
      *index = i;
    }
  return found;
}

bool parseRoot(const std::string& text, std::unique_ptr<Node>* root, std::string* err) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false, /*ignore_comments=*/true);
  if (j.is_discarded()) {
    if (err) *err = "not valid JSON";
    return false;
  }
  if (!j.is_object()) {
    if (err) *err = "not a JSON object";
    return false;
  }
  *root = Scanner(text).value();
  return true;
}

nlohmann::json groupAt(const std::string& text, const Node& n) {
  return nlohmann::json::parse(std::string_view(text).substr(n.begin, n.end - n.begin), nullptr,
                               false, true);
}

}  // namespace

bool installHookGroups(const std::string& text, const HookEdit& edit, std::string* out,
                       int* changed, std::string* err) {
  *changed = 0;
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  const std::string source = blank ? "{}\n" : text;
  std::unique_ptr<Node> root;
  if (!parseRoot(source, &root, err)) return false;
  const std::string unit = indentUnit(source);
  std::vector<Change> changes;
  size_t hooksIndex = 0;
  const Node::Member* hooks = member(*root, "hooks", &hooksIndex);
  const Node* hooksObj =
      hooks && hooks->value->kind == Node::kObject ? hooks->value.get() : nullptr;

  nlohmann::json newEvents = nlohmann::json::object();  // events "hooks" lacks
  std::vector<std::pair<std::string, nlohmann::json>> newOrdered;
  for (const auto& event : edit.events) {
    size_t ei = 0;
    const Node::Member* m = hooksObj ? member(*hooksObj, event, &ei) : nullptr;
    const Node* groups = m && m->value->kind == Node::kArray ? m->value.get() : nullptr;
    if (m && !groups) continue;  // not a list: not ours to replace
    if (!groups) {
      newOrdered.push_back({event, nlohmann::json::array({edit.group(event)})});
      ++*changed;
      continue;
    }
    bool current = false;
    std::vector<size_t> older;
    for (size_t i = 0; i < groups->elements.size(); ++i) {
      nlohmann::json g = groupAt(source, *groups->elements[i]);
      if (edit.isCurrent(g))
        current = true;
      else if (edit.isOurs(g))
        older.push_back(i);
    }
    if (current) continue;
    ++*changed;
    auto parts = spans(*groups);
    std::vector<std::pair<size_t, size_t>> kept;
    for (size_t i = 0; i < parts.size(); ++i)
      if (std::find(older.begin(), older.end(), i) == older.end()) kept.push_back(parts[i]);
    std::string item = render(edit.group(event), unit, 3);
    if (kept.empty()) {
      // Nothing of the user's here: the list becomes ours alone.
      changes.push_back({groups->begin + 1, groups->end - groups->begin - 2,
                         "\n" + repeat(unit, 3) + item + "\n" + repeat(unit, 2)});
      continue;
    }
    // Our older groups go; ours is appended after the user's.
    for (size_t k = older.size(); k-- > 0;) {
      auto [a, b] = cutSpan(parts, older[k], groups->begin, groups->end - 1);
      changes.push_back({a, b - a, ""});
      parts.erase(parts.begin() + static_cast<long>(older[k]));
    }
    changes.push_back({kept.back().second, 0, ",\n" + repeat(unit, 3) + item});
  }
  if (!newOrdered.empty()) {
    if (hooksObj) {
      auto parts = spans(*hooksObj);
      std::string members;
      for (size_t i = 0; i < newOrdered.size(); ++i) {
        std::string one = nlohmann::json(newOrdered[i].first).dump() + ": " +
                          render(newOrdered[i].second, unit, 2);
        if (i == 0 && parts.empty())
          members += "\n" + repeat(unit, 2) + one;
        else
          members += ",\n" + repeat(unit, 2) + one;
      }
      if (parts.empty())
        changes.push_back({hooksObj->begin + 1, hooksObj->end - hooksObj->begin - 2,
                           members + "\n" + repeat(unit, 1)});
      else
        changes.push_back({parts.back().second, 0, members});
    } else if (hooks) {
      if (err) *err = "\"hooks\" is not an object";
      return false;
    } else {
      nlohmann::json obj = nlohmann::json::object();
      std::string inner;
      for (size_t i = 0; i < newOrdered.size(); ++i)
        inner += std::string(i ? "," : "") + "\n" + repeat(unit, 2) +
                 nlohmann::json(newOrdered[i].first).dump() + ": " +
                 render(newOrdered[i].second, unit, 2);
      std::string hooksText = "\"hooks\": {" + inner + "\n" + repeat(unit, 1) + "}";
      changes.push_back(appendPart(spans(*root), root->begin, root->end - 1, hooksText, unit, 0));
    }
  }
  *out = *changed ? apply(source, changes) : text;
  return true;
}

bool uninstallHookGroups(const std::string& text, const HookEdit& edit, std::string* out,
                         int* removed, std::string* err) {
  *removed = 0;
  *out = text;
  std::unique_ptr<Node> root;
  if (!parseRoot(text, &root, err)) return false;
  size_t hooksIndex = 0;
  const Node::Member* hooks = member(*root, "hooks", &hooksIndex);
  if (!hooks || hooks->value->kind != Node::kObject) return true;
  const Node& hooksObj = *hooks->value;
  std::vector<Change> changes;
  std::vector<size_t> emptied;  // members of "hooks" left without groups
  for (size_t mi = 0; mi < hooksObj.members.size(); ++mi) {
    const Node& groups = *hooksObj.members[mi].value;
    if (groups.kind != Node::kArray) continue;
    std::vector<size_t> ours;
    for (size_t i = 0; i < groups.elements.size(); ++i)
      if (edit.isOurs(groupAt(text, *groups.elements[i]))) ours.push_back(i);
    if (ours.empty()) continue;
    *removed += static_cast<int>(ours.size());
    if (ours.size() == groups.elements.size()) {
      emptied.push_back(mi);
      continue;
    }
    auto parts = spans(groups);
    for (size_t k = ours.size(); k-- > 0;) {
      auto [a, b] = cutSpan(parts, ours[k], groups.begin, groups.end - 1);
      changes.push_back({a, b - a, ""});
      parts.erase(parts.begin() + static_cast<long>(ours[k]));
    }
  }
  if (!emptied.empty()) {
    auto parts = spans(hooksObj);
    if (emptied.size() == parts.size()) {
      // Nothing of the user's is left in "hooks": it goes as a whole.
      auto rootParts = spans(*root);
      auto [a, b] = cutSpan(rootParts, hooksIndex, root->begin, root->end - 1);
      changes.push_back({a, b - a, ""});
    } else {
      for (size_t k = emptied.size(); k-- > 0;) {
        auto [a, b] = cutSpan(parts, emptied[k], hooksObj.begin, hooksObj.end - 1);
        changes.push_back({a, b - a, ""});
        parts.erase(parts.begin() + static_cast<long>(emptied[k]));
      }
    }
  }
  *out = apply(text, changes);
  return true;
}

std::vector<OurGroup> findHookGroups(const std::string& text, const HookEdit& edit) {
  std::vector<OurGroup> out;
  std::unique_ptr<Node> root;
  if (text.empty() || !parseRoot(text, &root, nullptr)) return out;
  size_t hooksIndex = 0;
  const Node::Member* hooks = member(*root, "hooks", &hooksIndex);
  if (!hooks || hooks->value->kind != Node::kObject) return out;
  for (const auto& m : hooks->value->members) {
    if (m.value->kind != Node::kArray) continue;
    for (size_t i = 0; i < m.value->elements.size(); ++i) {
      nlohmann::json g = groupAt(text, *m.value->elements[i]);
      if (edit.isOurs(g)) out.push_back({m.key, i, edit.isCurrent(g)});
    }
  }
  return out;
}

}  // namespace cli::agent
