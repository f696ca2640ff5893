#include "cli/agent/ClaudeLine.hpp"

#include <cstring>

#include "cli/agent/OnDemand.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace od = simdjson::ondemand;
using namespace ondemand;

namespace {

// Texts Claude Code puts into user lines itself: slash-command echoes, their
// output, the caveat before them, background task reports, interruptions.
constexpr std::string_view kGeneratedPrefixes[] = {
    "<command-name>",         "<command-message>",   "<local-command-stdout>",
    "<local-command-caveat>", "<task-notification>", "[Request interrupted by user",
};

bool isGeneratedText(std::string_view text) {
  std::string_view t = common::trimSpace(text);
  for (auto p : kGeneratedPrefixes)
    if (common::startsWith(t, p)) return true;
  return false;
}

bool isBlank(std::string_view s) {
  return common::trimSpace(s).empty();
}

bool isEditTool(std::string_view name) {
  return name == "Write" || name == "Edit" || name == "MultiEdit" || name == "NotebookEdit";
}

// What one pass over "message" finds.
struct MessageFacts {
  bool roleUser = false;
  bool hasPromptText = false;  // the text that decides whether this is a prompt
  std::string_view promptText;
  std::vector<std::string_view> editedByToolUse;  // tool_use inputs of the editing tools
};

// One element of "message"."content".
struct Part {
  std::string_view type, text, name, filePath, notebookPath;
};

bool readPart(od::value v, bool wantText, bool wantToolUse, Part* part) {
  od::object obj;
  if (v.get_object().get(obj)) return false;
  return forEachMember(obj, [&](od::raw_json_string key, od::value val) {
    if (key == "type") {
      part->type = lenientString(val);
    } else if (key == "text") {
      // Unescaping only pays for the one text that can decide a prompt.
      if (wantText && (part->type.empty() || part->type == "text")) part->text = lenientString(val);
    } else if (key == "name") {
      if (wantToolUse) part->name = lenientString(val);
    } else if (key == "input" && wantToolUse) {
      od::object in;
      if (val.get_object().get(in)) return true;
      return forEachMember(in, [&](od::raw_json_string k, od::value iv) {
        if (k == "file_path")
          part->filePath = lenientString(iv);
        else if (k == "notebook_path")
          part->notebookPath = lenientString(iv);
        return true;
      });
    }
    return true;
  });
}

// "message"."content" as an array of parts. The first part decides whether
// the line holds typed text; in sub-agent files, the editing tools' calls
// name the files written.
bool readContentParts(od::value val, bool subagent, MessageFacts* m) {
  od::array arr;
  if (val.get_array().get(arr)) return false;
  size_t index = 0;
  bool imageFirst = false;
  bool decided = false;
  for (auto el : arr) {
    od::value ev;
    if (el.get(ev)) return false;
    Part part;
    od::json_type et;
    if (ev.type().get(et)) return false;
    if (et == od::json_type::object && !readPart(ev, !decided, subagent, &part)) return false;
    if (!decided) {
      if (index == 0 && part.type == "image") {
        imageFirst = true;  // a pasted picture with the typed text after it
      } else if (part.type == "text" && (index == 0 || imageFirst)) {
        m->hasPromptText = true;
        m->promptText = part.text;
        decided = true;
      } else if (index == 0) {
        decided = true;  // a tool result or another part: not typed by the user
      }
    }
    if (subagent && part.type == "tool_use" && isEditTool(part.name)) {
      std::string_view path = !part.filePath.empty() ? part.filePath : part.notebookPath;
      if (!path.empty()) m->editedByToolUse.push_back(path);
    }
    ++index;
  }
  return true;
}

// "message" may be anything; only an object with "role" and "content" can
// hold a prompt or tool calls.
bool readMessage(od::value v, bool subagent, MessageFacts* m) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::object) return true;
  od::object obj;
  if (v.get_object().get(obj)) return false;
  return forEachMember(obj, [&](od::raw_json_string key, od::value val) {
    if (key == "role") {
      m->roleUser = lenientString(val) == "user";
    } else if (key == "content") {
      od::json_type ct;
      if (val.type().get(ct)) return false;
      if (ct == od::json_type::string) m->hasPromptText = !val.get_string().get(m->promptText);
      if (ct == od::json_type::array) return readContentParts(val, subagent, m);
    }
    return true;
  });
}

// "toolUseResult": file tools give {"filePath": ...}; Read gives {"file": {"filePath": ...}}.
bool readToolResult(od::value v, std::string_view* filePath, std::string_view* nestedPath) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::object) return true;
  od::object obj;
  if (v.get_object().get(obj)) return false;
  return forEachMember(obj, [&](od::raw_json_string key, od::value val) {
    if (key == "filePath") {
      *filePath = lenientString(val);
    } else if (key == "file") {
      od::object file;
      if (val.get_object().get(file)) return true;
      return forEachMember(file, [&](od::raw_json_string k, od::value fv) {
        if (k == "filePath") *nestedPath = lenientString(fv);
        return true;
      });
    }
    return true;
  });
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool parseRfc3339(std::string_view s, double* unixSeconds) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, &month) ||
      s[7] != '-' || !digits(s, 8, 2, &day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, &hour) || s[13] != ':' || !digits(s, 14, 2, &minute) || s[16] != ':' ||
      !digits(s, 17, 2, &second))
    return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  size_t pos = 19;
  double fraction = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    double scale = 0.1;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om) || oh > 23 || om > 59)
      return false;
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  if (pos != s.size()) return false;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  *unixSeconds = static_cast<double>(secs) + fraction;
  return true;
}

bool ClaudeLineReader::read(std::string_view line, size_t capacity, const ClaudeLineContext& ctx,
                            std::vector<store::Event>* out) {
  std::string_view trimmed = common::trimSpace(line);
  // One JSON object per line; anything after its closing brace spoils the line.
  if (trimmed.empty() || trimmed.back() != '}' || line.size() >= kMaxTranscriptLine) return false;
  od::document doc;
  if (parser_.iterate(line.data(), line.size(), capacity).get(doc)) return false;
  od::object obj;
  if (doc.get_object().get(obj)) return false;

  std::string_view type, timestamp, cwd, branch, sessionId, promptSource;
  bool sidechain = false, isMeta = false, compactSummary = false;
  MessageFacts message;
  std::string_view resultPath, resultNestedPath;
  bool read = forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    bool ok = true;
    if (key == "type") {
      ok = stringOrNull(v, &type);
    } else if (key == "timestamp") {
      ok = stringOrNull(v, &timestamp);
    } else if (key == "cwd") {
      ok = stringOrNull(v, &cwd);
    } else if (key == "gitBranch") {
      ok = stringOrNull(v, &branch);
    } else if (key == "sessionId") {
      ok = stringOrNull(v, &sessionId);
    } else if (key == "isSidechain") {
      od::json_type t;
      if (v.type().get(t)) return false;
      if (t == od::json_type::boolean)
        ok = !v.get_bool().get(sidechain);
      else
        ok = t == od::json_type::null;
    } else if (key == "isMeta") {
      isMeta = lenientTrue(v);
    } else if (key == "isCompactSummary") {
      compactSummary = lenientTrue(v);
    } else if (key == "promptSource") {
      promptSource = lenientString(v);
    } else if (key == "message") {
      ok = readMessage(v, ctx.subagent, &message);
    } else if (key == "toolUseResult") {
      ok = readToolResult(v, &resultPath, &resultNestedPath);
    }
    return ok;
  });
  if (!read) return false;

  double ts = 0;
  if (!parseRfc3339(timestamp, &ts)) return false;

  store::Event base;
  base.TS = ts;
  base.Tool = "claude";
  base.App = "Claude Code";
  base.Dir = cwd;
  base.Branch = branch;
  base.Source = "claude-transcript";
  base.Session = !sessionId.empty() ? std::string(sessionId) : ctx.fallbackSession;

  std::string_view edited = !resultPath.empty() ? resultPath : resultNestedPath;
  if (!edited.empty()) {
    out->push_back(base);
    out->back().Entity = edited;
  } else if (type == "user" && !sidechain && !isMeta && !compactSummary &&
             promptSource != "system" && message.roleUser && message.hasPromptText &&
             !isBlank(message.promptText) && !isGeneratedText(message.promptText)) {
    out->push_back(std::move(base));
    return true;
  }
  if (type == "assistant") {
    for (auto path : message.editedByToolUse) {
      out->push_back(base);
      out->back().Entity = path;
    }
  }
  return true;
}

bool ClaudeLineReader::readUnpadded(std::string_view line, const ClaudeLineContext& ctx,
                                    std::vector<store::Event>* out) {
  scratch_.assign(line);
  scratch_.resize(line.size() + simdjson::SIMDJSON_PADDING);
  return read(std::string_view(scratch_.data(), line.size()), scratch_.size(), ctx, out);
}

}  // namespace cli::agent
