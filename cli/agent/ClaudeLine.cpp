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

}  // namespace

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
