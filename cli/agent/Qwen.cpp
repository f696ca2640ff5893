#include "cli/agent/Qwen.hpp"

#include <string.h>

#include <algorithm>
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

constexpr std::string_view kSystemReminder = "<system-reminder>";

bool writesFile(std::string_view tool) {
  return tool == "write_file" || tool == "edit" || tool == "replace";
}

// The tool a tool_result line answers, as Qwen writes it near the line's
// start: ..."functionResponse":{"id":"…","name":"TOOL"... Empty when `head`
// does not show it so.
std::string_view answeredTool(std::string_view head) {
  constexpr std::string_view kResponse = "\"functionResponse\":{";
  constexpr std::string_view kName = "\"name\":\"";
  size_t at = head.find(kResponse);
  if (at == std::string_view::npos) return {};
  at = head.find(kName, at + kResponse.size());
  if (at == std::string_view::npos) return {};
  at += kName.size();
  size_t end = head.find('"', at);
  if (end == std::string_view::npos) return {};
  return head.substr(at, end - at);
}

struct Call {
  std::string_view id, name, filePath;
};
struct Response {
  std::string_view id, name;
  bool failed = false;
};

// "message"."parts": the typed text, the tool calls, the tool answers.
struct Parts {
  bool typedText = false;
  std::vector<Call> calls;
  std::vector<Response> responses;
};

bool readCall(od::value v, Call* c) {
  return forEachMemberIfObject(v, [&](od::raw_json_string k, od::value cv) {
    if (k == "id")
      c->id = lenientString(cv);
    else if (k == "name")
      c->name = lenientString(cv);
    else if (k == "args")
      return forEachMemberIfObject(cv, [&](od::raw_json_string a, od::value av) {
        if (a == "file_path") c->filePath = lenientString(av);
        return true;
      });
    return true;
  });
}

bool readResponse(od::value v, Response* r) {
  return forEachMemberIfObject(v, [&](od::raw_json_string k, od::value rv) {
    if (k == "id")
      r->id = lenientString(rv);
    else if (k == "name")
      r->name = lenientString(rv);
    else if (k == "response")
      return forEachMemberIfObject(rv, [&](od::raw_json_string a, od::value) {
        if (a == "error") r->failed = true;
        return true;
      });
    return true;
  });
}

bool readParts(od::value v, Parts* p) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::array) return true;
  od::array arr;
  if (v.get_array().get(arr)) return false;
  for (auto el : arr) {
    od::value pv;
    if (el.get(pv)) return false;
    bool ok = forEachMemberIfObject(pv, [&](od::raw_json_string k, od::value val) {
      if (k == "text") {
        std::string_view text = common::trimSpace(lenientString(val));
        if (!text.empty() && !text.starts_with(kSystemReminder)) p->typedText = true;
      } else if (k == "functionCall") {
        Call c;
        if (!readCall(val, &c)) return false;
        p->calls.push_back(c);
      } else if (k == "functionResponse") {
        Response r;
        if (!readResponse(val, &r)) return false;
        p->responses.push_back(r);
      }
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

struct ToolCallResult {
  bool hasStatus = false, success = false;
  std::string_view filePath;
};

bool readToolCallResult(od::value v, ToolCallResult* r) {
  return forEachMemberIfObject(v, [&](od::raw_json_string k, od::value val) {
    if (k == "status") {
      r->hasStatus = true;
      r->success = lenientString(val) == "success";
    } else if (k == "resultDisplay") {
      return forEachMemberIfObject(val, [&](od::raw_json_string a, od::value av) {
        if (a == "filePath") r->filePath = lenientString(av);
        return true;
      });
    }
    return true;
  });
}

bool contains(std::string_view text, std::string_view what) {
  return ::memmem(text.data(), text.size(), what.data(), what.size()) != nullptr;
}

}  // namespace

struct QwenLineReader::State {
  bool subagentFile = false;
  // Files named by the editing tools' calls, by call id, until answered.
  std::map<std::string, std::string, std::less<>> pendingEdits;
  od::parser parser{kMaxJsonLine};
  std::string scratch;
};

QwenLineReader::QwenLineReader(bool subagentFile) : state_(std::make_unique<State>()) {
  state_->subagentFile = subagentFile;
}
QwenLineReader::~QwenLineReader() = default;

bool QwenLineReader::read(std::string_view line, size_t capacity, std::vector<store::Event>* out) {
  State& s = *state_;
  std::string_view trimmed = common::trimSpace(line);
  if (trimmed.empty()) return true;  // a blank line says nothing, and is no fault
  if (trimmed.back() != '}' || line.size() >= kMaxJsonLine) return false;
  // Telemetry and snapshots are most of a file, and a session's own tool
  // calls are answered by results that name their file: both are passed over
  // unparsed, told by the "type" near the line's start.
  std::string_view head = line.substr(0, 512);
  if (contains(head, "\"type\":\"system\"") ||
      (!s.subagentFile && contains(head, "\"type\":\"assistant\"")))
    return true;
  // So are the results of tools that write no file (reads, commands, whose
  // output is most of a result's bytes), told by the tool's name near the start.
  if (std::string_view tool = answeredTool(line.substr(0, 1024));
      !tool.empty() && !writesFile(tool))
    return true;
  od::document doc;
  if (s.parser.iterate(line.data(), line.size(), capacity).get(doc)) return false;
  od::object obj;
  if (doc.get_object().get(obj)) return false;

  std::string_view type, timestamp, sessionId, cwd, branch, provenance;
  bool sidechain = false;
  Parts parts;
  ToolCallResult result;
  bool ok = forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "type") {
      type = lenientString(v);
      // Bookkeeping lines (telemetry, snapshots) are most of a file.
      if (type == "system") return false;
    } else if (key == "timestamp") {
      timestamp = lenientString(v);
    } else if (key == "sessionId") {
      sessionId = lenientString(v);
    } else if (key == "cwd") {
      cwd = lenientString(v);
    } else if (key == "gitBranch") {
      branch = lenientString(v);
    } else if (key == "provenance") {
      provenance = lenientString(v);
    } else if (key == "isSidechain") {
      sidechain = lenientTrue(v);
    } else if (key == "message") {
      return forEachMemberIfObject(v, [&](od::raw_json_string k, od::value mv) {
        return k == "parts" ? readParts(mv, &parts) : true;
      });
    } else if (key == "toolCallResult") {
      return readToolCallResult(v, &result);
    }
    return true;
  });
  if (type == "system") return true;
  if (!ok) return false;

  if (type == "assistant") {
    for (const Call& c : parts.calls)
      if (writesFile(c.name) && !c.id.empty() && c.filePath.starts_with("/"))
        s.pendingEdits[std::string(c.id)] = c.filePath;
    return true;
  }
  if (type != "user" && type != "tool_result") return true;

  double ts = 0;
  if (!parseRfc3339(timestamp, &ts)) return false;
  store::Event base;
  base.TS = ts;
  base.Tool = kQwenTool;
  base.App = kQwenApp;
  base.Dir = cwd;
  base.Branch = branch;
  base.Source = kQwenSource;
  base.Session = sessionId;

  if (type == "user") {
    if (provenance == "real_user" && !sidechain && parts.typedText) out->push_back(std::move(base));
    return true;
  }
  for (const Response& r : parts.responses) {
    auto pending = s.pendingEdits.find(r.id);
    std::string path;
    if (pending != s.pendingEdits.end()) {
      path = pending->second;
      s.pendingEdits.erase(pending);
    }
    if (!writesFile(r.name) || r.failed || (result.hasStatus && !result.success)) continue;
    if (result.filePath.starts_with("/")) path = result.filePath;
    if (path.empty()) continue;
    out->push_back(base);
    out->back().Entity = std::move(path);
  }
  return true;
}

bool QwenLineReader::readUnpadded(std::string_view line, std::vector<store::Event>* out) {
  State& s = *state_;
  s.scratch.assign(line);
  s.scratch.resize(line.size() + simdjson::SIMDJSON_PADDING);
  return read(std::string_view(s.scratch.data(), line.size()), s.scratch.size(), out);
}

namespace {

void listJsonl(const fs::path& dir, std::vector<std::string>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code sec;
    if (name.starts_with(".") || !name.ends_with(".jsonl") || !it->is_regular_file(sec)) continue;
    out->push_back(it->path().string());
  }
}

void listDirs(const fs::path& dir, std::vector<fs::path>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!it->path().filename().string().starts_with(".") && it->is_directory(sec))
      out->push_back(it->path());
  }
}

}  // namespace

std::string QwenProjectsDir() {
  return common::joinPath(QwenDir(), "projects");
}

std::vector<std::string> QwenTranscripts() {
  std::vector<std::string> out;
  std::vector<fs::path> projects;
  listDirs(QwenProjectsDir(), &projects);
  for (const auto& p : projects) {
    listJsonl(p / "chats", &out);
    std::vector<fs::path> sessions;
    listDirs(p / "subagents", &sessions);
    for (const auto& s : sessions) listJsonl(s, &out);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> QwenSessionFiles(const std::string& transcript) {
  std::vector<std::string> out = {transcript};
  fs::path t(transcript);
  if (t.extension() != ".jsonl") return out;
  std::vector<std::string> subs;
  listJsonl(t.parent_path().parent_path() / "subagents" / t.stem(), &subs);
  std::sort(subs.begin(), subs.end());
  out.insert(out.end(), subs.begin(), subs.end());
  return out;
}

bool ReadQwenTranscript(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                        int64_t* newOffset, int64_t* badLine, std::string* err) {
  QwenLineReader reader(path.find("/subagents/") != std::string::npos);
  return readLinesCheckingEach(
      path, offset,
      [&](std::string_view line, size_t capacity, std::vector<store::Event>* out) {
        return reader.read(line, capacity, out);
      },
      events, newOffset, badLine, err);
}

}  // namespace cli::agent
