#include "cli/agent/Copilot.hpp"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/ClaudeLine.hpp"
#include "cli/agent/OnDemand.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace fs = std::filesystem;
namespace od = simdjson::ondemand;
using namespace ondemand;

namespace {

enum class Kind { other, prompt, toolDone, sessionStart, hookStart };

Kind kindOf(std::string_view type) {
  if (type == "user.message") return Kind::prompt;
  if (type == "tool.execution_complete") return Kind::toolDone;
  if (type == "session.start" || type == "session.resume") return Kind::sessionStart;
  if (type == "hook.start") return Kind::hookStart;
  return Kind::other;
}

// What one pass over "data" finds, for every kind of line at once: "data"
// may come before "type".
struct Data {
  bool hasSource = false;
  std::string_view content;
  std::vector<std::string_view> edited;
  bool success = false;
  std::string_view cwd, branch;
  std::string_view hookType;
  double hookMs = 0;
  std::string_view hookPath;
};

bool readNumber(od::value v, double* out) {
  od::json_type t;
  if (v.type().get(t) || t != od::json_type::number) return true;
  return !v.get_double().get(*out);
}

bool readData(od::value v, Kind kind, Data* d) {
  return forEachMemberIfObject(v, [&](od::raw_json_string key, od::value val) {
    if (key == "source") {
      d->hasSource = notNull(val) && !lenientString(val).empty();
    } else if (key == "content") {
      if (kind == Kind::prompt || kind == Kind::other) d->content = lenientString(val);
    } else if (key == "success") {
      d->success = lenientTrue(val);
    } else if (key == "fileEdits") {
      od::json_type t;
      if (val.type().get(t)) return false;
      if (t != od::json_type::array) return true;
      od::array arr;
      if (val.get_array().get(arr)) return false;
      for (auto el : arr) {
        od::value ev;
        if (el.get(ev)) return false;
        bool ok = forEachMemberIfObject(ev, [&](od::raw_json_string k, od::value pv) {
          if (k == "path") d->edited.push_back(lenientString(pv));
          return true;
        });
        if (!ok) return false;
      }
    } else if (key == "context") {
      return forEachMemberIfObject(val, [&](od::raw_json_string k, od::value cv) {
        if (k == "cwd")
          d->cwd = lenientString(cv);
        else if (k == "branch")
          d->branch = lenientString(cv);
        return true;
      });
    } else if (key == "hookType") {
      d->hookType = lenientString(val);
    } else if (key == "input") {
      return forEachMemberIfObject(val, [&](od::raw_json_string k, od::value iv) {
        if (k == "timestamp") return readNumber(iv, &d->hookMs);
        if (k == "toolArgs")
          return forEachMemberIfObject(iv, [&](od::raw_json_string a, od::value av) {
            if (a == "path") d->hookPath = lenientString(av);
            return true;
          });
        return true;
      });
    }
    return true;
  });
}

// The kind of a line told by its first bytes, as Copilot writes every line:
// {"type":"KIND",... Empty when the line starts otherwise.
std::string_view leadingType(std::string_view line) {
  constexpr std::string_view kHead = "{\"type\":\"";
  if (!line.starts_with(kHead)) return {};
  size_t end = line.find('"', kHead.size());
  if (end == std::string_view::npos || end > 64) return {};
  return line.substr(kHead.size(), end - kHead.size());
}

bool contains(std::string_view text, std::string_view what) {
  return ::memmem(text.data(), text.size(), what.data(), what.size()) != nullptr;
}

}  // namespace

struct CopilotLineReader::State {
  std::string session;
  std::string cwd, branch;
  // The times the hooks saw, in Unix seconds, until the event they were for:
  // the main agent's last prompt, and each (agent, file) of a finished tool.
  double promptHookAt = 0;
  std::map<std::pair<std::string, std::string>, double> editHookAt;
  od::parser parser{kMaxJsonLine};
  std::string scratch;
};

CopilotLineReader::CopilotLineReader(std::string session) : state_(std::make_unique<State>()) {
  state_->session = std::move(session);
}
CopilotLineReader::~CopilotLineReader() = default;

bool CopilotLineReader::read(std::string_view line, size_t capacity,
                             std::vector<store::Event>* out) {
  State& s = *state_;
  std::string_view trimmed = common::trimSpace(line);
  if (trimmed.empty()) return true;  // a blank line says nothing, and is no fault
  if (trimmed.back() != '}' || line.size() >= kMaxJsonLine) return false;
  // Most bytes are in lines of kinds that never make an event (assistant
  // messages, tool calls, system prompts), and in the results of tools that
  // wrote no file: they are passed over unparsed.
  if (std::string_view kind = leadingType(line); !kind.empty()) {
    Kind k = kindOf(kind);
    if (k == Kind::other) return true;
    if (k == Kind::toolDone && !contains(line, "\"fileEdits\":[")) return true;
  }
  od::document doc;
  if (s.parser.iterate(line.data(), line.size(), capacity).get(doc)) return false;
  od::object obj;
  if (doc.get_object().get(obj)) return false;

  Kind kind = Kind::other;
  bool typed = false;  // "type" seen
  Data data;
  std::string_view timestamp, agentId;
  bool skip = false;
  bool ok = forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "type") {
      kind = kindOf(lenientString(v));
      typed = true;
      // Most lines are of other kinds; their bodies are never looked at.
      if (kind == Kind::other) {
        skip = true;
        return false;
      }
    } else if (key == "data") {
      return readData(v, typed ? kind : Kind::other, &data);
    } else if (key == "agentId") {
      agentId = lenientString(v);
    } else if (key == "timestamp") {
      timestamp = lenientString(v);
    }
    return true;
  });
  if (skip) return true;
  if (!ok) return false;

  switch (kind) {
    case Kind::sessionStart:
      if (!data.cwd.empty()) s.cwd = data.cwd;
      if (!data.branch.empty()) s.branch = data.branch;
      return true;
    case Kind::hookStart:
      if (data.hookMs <= 0) return true;
      if (data.hookType == "userPromptSubmitted" && agentId.empty())
        s.promptHookAt = data.hookMs / 1000;
      else if (data.hookType == "postToolUse" && !data.hookPath.empty())
        s.editHookAt[{std::string(agentId), std::string(data.hookPath)}] = data.hookMs / 1000;
      return true;
    case Kind::prompt:
    case Kind::toolDone:
      break;
    case Kind::other:
      return true;
  }

  double ts = 0;
  if (!parseRfc3339(timestamp, &ts)) return false;
  store::Event base;
  base.TS = ts;
  base.Tool = kCopilotTool;
  base.App = kCopilotApp;
  base.Dir = s.cwd;
  base.Branch = s.branch;
  base.Source = kCopilotSource;
  base.Session = s.session;

  if (kind == Kind::prompt) {
    if (data.hasSource || !agentId.empty() || common::trimSpace(data.content).empty()) return true;
    if (s.promptHookAt > 0) base.TS = s.promptHookAt;
    s.promptHookAt = 0;
    out->push_back(std::move(base));
    return true;
  }
  if (!data.success) return true;
  std::vector<std::string_view> seen;
  for (std::string_view path : data.edited) {
    if (!path.starts_with("/") || std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    out->push_back(base);
    auto hook = s.editHookAt.find({std::string(agentId), std::string(path)});
    if (hook != s.editHookAt.end()) {
      out->back().TS = hook->second;
      s.editHookAt.erase(hook);
    }
    out->back().Entity = path;
  }
  return true;
}

bool CopilotLineReader::readUnpadded(std::string_view line, std::vector<store::Event>* out) {
  State& s = *state_;
  s.scratch.assign(line);
  s.scratch.resize(line.size() + simdjson::SIMDJSON_PADDING);
  return read(std::string_view(s.scratch.data(), line.size()), s.scratch.size(), out);
}

std::vector<std::string> CopilotSessionFiles() {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(common::joinPath(CopilotHome(), "session-state"), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->path().filename().string().starts_with(".") || !it->is_directory(sec)) continue;
    fs::path file = it->path() / "events.jsonl";
    if (fs::is_regular_file(file, sec)) out.push_back(file.string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_ptr<CopilotLineReader> copilotReaderFor(const std::string& path, int64_t offset) {
  auto reader =
      std::make_unique<CopilotLineReader>(fs::path(path).parent_path().filename().string());
  if (offset > 0) {
    // The session's folder and branch are told once, on its first line.
    std::vector<store::Event> ignored;
    int64_t firstEnd = 0;
    readJsonLines(
        path, 0,
        [&](std::string_view line, size_t capacity, int64_t) {
          reader->read(line, capacity, &ignored);
          return false;
        },
        &firstEnd, nullptr);
  }
  return reader;
}

bool ReadCopilotSession(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                        int64_t* newOffset, int64_t* badLine, std::string* err) {
  auto reader = copilotReaderFor(path, offset);
  return readLinesCheckingEach(
      path, offset,
      [&](std::string_view line, size_t capacity, std::vector<store::Event>* out) {
        return reader->read(line, capacity, out);
      },
      events, newOffset, badLine, err);
}

}  // namespace cli::agent
