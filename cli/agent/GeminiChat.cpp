#include "cli/agent/GeminiChat.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "cli/agent/JsonLines.hpp"
#include "cli/agent/JsonTrim.hpp"
#include "cli/agent/OnDemand.hpp"
#include "cli/agent/Rfc3339.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace fs = std::filesystem;
namespace od = simdjson::ondemand;
using namespace ondemand;

namespace {

struct Edit {
  std::string path;
  double ts = 0;
};

// One record, settled to what its last copy and the patches after it say.
struct Record {
  double ts = 0;
  bool user = false;
  bool typedText = false;  // a text part that is neither blank nor the injected context
  std::vector<Edit> edits;
};

// The chat as read so far.
struct Chat {
  std::string session;
  bool subagent = false;
  std::vector<Record> records;                   // in the order first written
  std::unordered_map<std::string, size_t> byId;  // record id -> index
};

bool isEditTool(std::string_view name) {
  return name == "write_file" || name == "replace";
}

// "content": [{"text": ...} | {"functionResponse": ...}, ...] or a text.
bool readContent(od::value v, Record* r) {
  r->typedText = false;
  auto take = [&](std::string_view text) {
    std::string_view t = common::trimSpace(text);
    if (!t.empty() && !t.starts_with("<session_context>")) r->typedText = true;
  };
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::string) {
    take(lenientString(v));
    return true;
  }
  od::array arr;
  if (type != od::json_type::array || v.get_array().get(arr)) return true;
  for (auto el : arr) {
    od::value ev;
    od::object part;
    if (el.get(ev)) return false;
    if (ev.get_object().get(part)) continue;
    bool ok = forEachMember(part, [&](od::raw_json_string k, od::value pv) {
      if (k == "text") take(lenientString(pv));
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

// "toolCalls": [{"name", "args": {"file_path"}, "status", "timestamp"}, ...]
bool readToolCalls(od::value v, double recordTs, Record* r) {
  r->edits.clear();
  od::array arr;
  if (v.get_array().get(arr)) return true;
  for (auto el : arr) {
    od::value ev;
    od::object call;
    if (el.get(ev)) return false;
    if (ev.get_object().get(call)) continue;
    std::string_view name, status, path, stamp;
    bool ok = forEachMember(call, [&](od::raw_json_string k, od::value cv) {
      if (k == "name") {
        name = lenientString(cv);
      } else if (k == "status") {
        status = lenientString(cv);
      } else if (k == "timestamp") {
        stamp = lenientString(cv);
      } else if (k == "args") {
        od::object args;
        if (cv.get_object().get(args)) return true;
        return forEachMember(args, [&](od::raw_json_string ak, od::value av) {
          if (ak == "file_path") path = lenientString(av);
          return true;
        });
      }
      return true;
    });
    if (!ok) return false;
    if (!isEditTool(name) || status != "success" || path.empty() || path.front() != '/') continue;
    double ts = recordTs;
    if (!parseRfc3339(stamp, &ts)) ts = recordTs;
    r->edits.push_back({std::string(path), ts});
  }
  return true;
}

bool readSet(od::value v, Chat* chat);
bool readPatch(od::value v, Chat* chat);

// A record line, one of the chat's own lines ({"sessionId", "kind", ...}), or
// a "$set" or "$patch" line. Long lines come cut down to the members kLine
// names.
bool readLine(od::object obj, Chat* chat) {
  std::string_view id, type, stamp, session, kind;
  Record r;
  bool hasContent = false, hasCalls = false;
  Record content, calls;  // read before "timestamp" may be known
  bool ok = forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "id") {
      id = lenientString(v);
    } else if (key == "type") {
      type = lenientString(v);
    } else if (key == "timestamp") {
      stamp = lenientString(v);
    } else if (key == "sessionId") {
      session = lenientString(v);
    } else if (key == "kind") {
      kind = lenientString(v);
    } else if (key == "content") {
      hasContent = true;
      return readContent(v, &content);
    } else if (key == "$set") {
      return readSet(v, chat);
    } else if (key == "$patch") {
      return readPatch(v, chat);
    } else if (key == "toolCalls") {
      hasCalls = true;
      double ts = 0;
      parseRfc3339(stamp, &ts);
      return readToolCalls(v, ts, &calls);
    }
    return true;
  });
  if (!ok) return false;
  if (id.empty()) {
    if (!session.empty()) chat->session = session;
    if (kind == "subagent") chat->subagent = true;
    return true;
  }
  parseRfc3339(stamp, &r.ts);
  r.user = type == "user";
  if (hasContent) r.typedText = content.typedText;
  if (hasCalls) {
    r.edits = std::move(calls.edits);
    for (auto& e : r.edits)
      if (e.ts == 0) e.ts = r.ts;
  }
  auto [it, added] = chat->byId.try_emplace(std::string(id), chat->records.size());
  if (added)
    chat->records.push_back(std::move(r));
  else
    chat->records[it->second] = std::move(r);  // written again: the last copy counts
  return true;
}

// {"$set": {"sessionId": ..., "kind": ...}}
bool readSet(od::value v, Chat* chat) {
  od::object obj;
  if (v.get_object().get(obj)) return true;
  return forEachMember(obj, [&](od::raw_json_string k, od::value sv) {
    if (k == "sessionId") {
      std::string_view s = lenientString(sv);
      if (!s.empty()) chat->session = s;
    } else if (k == "kind") {
      chat->subagent = lenientString(sv) == "subagent";
    }
    return true;
  });
}

// {"$patch": {"updates": [{"id": ..., "content": ..., "toolCalls": ...}, ...]}}
bool readPatch(od::value v, Chat* chat) {
  od::object obj;
  if (v.get_object().get(obj)) return true;
  return forEachMember(obj, [&](od::raw_json_string k, od::value uv) {
    od::array updates;
    if (k != "updates" || uv.get_array().get(updates)) return true;
    for (auto el : updates) {
      od::value ev;
      od::object update;
      if (el.get(ev)) return false;
      if (ev.get_object().get(update)) continue;
      std::string_view id;
      Record content, calls;
      bool hasContent = false, hasCalls = false, hasType = false, user = false;
      bool ok = forEachMember(update, [&](od::raw_json_string uk, od::value fv) {
        if (uk == "id") {
          id = lenientString(fv);
        } else if (uk == "type") {
          hasType = true;
          user = lenientString(fv) == "user";
        } else if (uk == "content") {
          hasContent = true;
          return readContent(fv, &content);
        } else if (uk == "toolCalls") {
          hasCalls = true;
          return readToolCalls(fv, 0, &calls);
        }
        return true;
      });
      if (!ok) return false;
      auto it = chat->byId.find(std::string(id));
      if (it == chat->byId.end()) continue;
      Record& r = chat->records[it->second];
      if (hasType) r.user = user;
      if (hasContent) r.typedText = content.typedText;
      if (hasCalls) {
        r.edits = std::move(calls.edits);
        for (auto& e : r.edits)
          if (e.ts == 0) e.ts = r.ts;
      }
    }
    return true;
  });
}

// glibc's memmem, much faster than a find over long lines.
bool has(std::string_view s, std::string_view what) {
  return ::memmem(s.data(), s.size(), what.data(), what.size()) != nullptr;
}

// Much of a chat's bytes are tool results, in the user records that hand
// them back to the model. Gemini CLI writes compact JSON with a record's type
// and the start of its content first, so those lines are told by their first
// bytes and passed over unparsed; a line whose start is not recognised is
// parsed. (The model's records are parsed: the name of a tool call can stand
// anywhere behind its long thoughts. A long one is cut down first, below.)
bool worthParsing(std::string_view line) {
  std::string_view head = line.substr(0, 512);
  if (!has(head, "\"id\":")) return true;  // the chat's own lines, "$set", "$patch"
  if (has(head, "\"type\":\"user\"")) return !has(head, "\"content\":[{\"functionResponse\"");
  return true;
}

// What readLine and the readers under it look at; the rest of a long line is
// dropped before it is parsed. A member they come to read must be named here
// too, or long records lose it.
constexpr KeptMember kContentPart[] = {{"text"}};
constexpr KeptMember kCallArgs[] = {{"file_path"}};
constexpr KeptMember kCall[] = {{"name"}, {"status"}, {"timestamp"}, {"args", kCallArgs}};
constexpr KeptMember kLine[] = {{"id"},        {"type"},   {"timestamp"},
                                {"sessionId"}, {"kind"},   {"content", kContentPart},
                                {"$set"},      {"$patch"}, {"toolCalls", kCall}};

// Below this a line is parsed as it stands: cutting it down saves less than it costs.
constexpr size_t kTrimFrom = 1024;

class ChatLineReader {
 public:
  LineVerdict read(std::string_view line, size_t capacity, Chat* chat) {
    std::string_view trimmed = common::trimSpace(line);
    if (trimmed.empty()) return LineVerdict::kBlank;
    if (trimmed.front() != '{' || trimmed.back() != '}') return LineVerdict::kMalformed;
    if (!worthParsing(line)) return LineVerdict::kRead;
    // A line the walk is not sure of is parsed whole, to fail as it would.
    if (line.size() >= kTrimFrom && trimJsonObject(line, kLine, &cut_)) {
      size_t size = cut_.size();
      cut_.append(simdjson::SIMDJSON_PADDING, ' ');
      line = std::string_view(cut_.data(), size);
      capacity = cut_.size();
    }
    od::document doc;
    if (parser_.iterate(line.data(), line.size(), capacity).get(doc))
      return LineVerdict::kMalformed;
    od::object obj;
    if (doc.get_object().get(obj)) return LineVerdict::kMalformed;
    bool ok = readLine(obj, chat);
    if (!ok) return LineVerdict::kMalformed;
    return LineVerdict::kRead;
  }

 private:
  simdjson::ondemand::parser parser_{kMaxJsonLine};
  std::string cut_;  // the line cut down, padded for the parser
};

// The folder of a project: tmp/<id>/.project_root, else the entry of
// projects.json that names <id>. Looked up once per project and process.
std::string projectFolder(const fs::path& projectDir) {
  static std::mutex mu;
  static std::map<std::string, std::string> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(projectDir.string());
  if (it != cache.end()) return it->second;
  std::string folder, text;
  if (common::readFilePrefix((projectDir / ".project_root").string(), 1 << 16, &text, nullptr))
    folder = common::trimSpace(text);
  if (folder.empty()) {
    std::string id = projectDir.filename().string();
    std::string projects;
    if (common::readFilePrefix(common::joinPath(GeminiDir(), "projects.json"), 1 << 22, &projects,
                               nullptr)) {
      auto j = nlohmann::json::parse(projects, nullptr, false);
      if (j.is_object() && j.contains("projects") && j["projects"].is_object())
        for (auto& [path, value] : j["projects"].items())
          if (value.is_string() && value.get<std::string>() == id) folder = path;
    }
  }
  cache[projectDir.string()] = folder;
  return folder;
}

void listChats(const fs::path& dir, std::vector<std::string>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code sec;
    if (!visibleName(name) || !name.ends_with(".jsonl") || !it->is_regular_file(sec)) continue;
    out->push_back(it->path().string());
  }
}

void listDirs(const fs::path& dir, std::vector<fs::path>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (visibleName(it->path().filename().string()) && it->is_directory(sec))
      out->push_back(it->path());
  }
}

}  // namespace

std::vector<std::string> GeminiChats() {
  std::vector<std::string> paths;
  std::vector<fs::path> projects;
  listDirs(fs::path(GeminiDir()) / "tmp", &projects);
  for (const auto& project : projects) {
    fs::path chats = project / "chats";
    listChats(chats, &paths);
    std::vector<fs::path> parents;
    listDirs(chats, &parents);
    for (const auto& p : parents) listChats(p, &paths);
  }
  struct Entry {
    std::string path;
    struct timespec mtime;
  };
  std::vector<Entry> entries;
  for (auto& p : paths) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    entries.push_back({std::move(p), st.st_mtim});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.path < b.path;
  });
  std::vector<std::string> out;
  for (auto& e : entries) out.push_back(std::move(e.path));
  return out;
}

std::vector<std::string> GeminiSubagentChats(const std::string& chat,
                                             const std::string& sessionId) {
  std::vector<std::string> out;
  if (sessionId.empty() || sessionId.find('/') != std::string::npos || sessionId == "." ||
      sessionId == "..")
    return out;
  listChats(fs::path(chat).parent_path() / sessionId, &out);
  std::sort(out.begin(), out.end());
  return out;
}

bool ReadGeminiChat(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                    int64_t* newOffset, int64_t* badLine, std::string* err) {
  *badLine = 0;
  *newOffset = offset;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (err) *err = "stat " + path + ": " + common::errnoText(errno);
    return false;
  }
  if (offset > 0 && st.st_size == offset) return true;  // nothing written since

  // chats/<session>/<child>.jsonl is a sub-agent's: its rows are its parent's session's.
  fs::path file(path);
  fs::path chatsDir = file.parent_path();
  std::string parentSession;
  if (chatsDir.filename() != "chats") {
    parentSession = chatsDir.filename().string();
    chatsDir = chatsDir.parent_path();
  }
  static thread_local std::unique_ptr<ChatLineReader> reader;
  if (!reader) reader = std::make_unique<ChatLineReader>();
  Chat chat;
  int64_t line = 0, end = 0;
  if (!readJsonLines(
          path, 0,
          [&](std::string_view text, size_t capacity, int64_t) {
            ++line;
            if (reader->read(text, capacity, &chat) != LineVerdict::kMalformed) return true;
            *badLine = line;
            return false;
          },
          &end, err))
    return false;
  if (*badLine > 0) {
    if (err) *err = path + ": line " + std::to_string(line) + " is not a JSON object";
    return true;
  }
  *newOffset = end;
  if (end == offset) return true;

  const bool subagent = chat.subagent || !parentSession.empty();
  store::Event base;
  base.Tool = "gemini";
  base.App = "Gemini CLI";
  base.Dir = projectFolder(chatsDir.parent_path());
  base.Source = "gemini-chat";
  base.Session = !parentSession.empty() ? parentSession : chat.session;
  if (base.Session.empty()) base.Session = file.stem().string();
  for (const Record& r : chat.records) {
    if (r.user && r.typedText && !subagent && r.ts > 0) {
      events->push_back(base);
      events->back().TS = r.ts;
    }
    for (const Edit& e : r.edits) {
      if (e.ts <= 0) continue;
      events->push_back(base);
      events->back().TS = e.ts;
      events->back().Entity = e.path;
    }
  }
  return true;
}

}  // namespace cli::agent
