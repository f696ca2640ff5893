#include "cli/agent/CodexRollout.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/agent/OnDemand.hpp"
#include "cli/agent/Rfc3339.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace fs = std::filesystem;
namespace od = simdjson::ondemand;
using namespace ondemand;

namespace {

// The thread id a rollout's name ends with, for a file without session_meta.
std::string threadIdFromName(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name.ends_with(".jsonl")) name.resize(name.size() - 6);
  return name.size() > 36 ? name.substr(name.size() - 36) : name;
}

struct Facts {
  std::string_view type, timestamp;
  // response_item message
  std::string_view payloadType, role;
  std::vector<bool> partHasText;
  std::vector<std::string_view> kinds, provenances;
  // event_msg item_completed
  std::string_view itemType, itemStatus;
  std::vector<std::string_view> changedPaths;
};

bool readSessionMeta(od::value payload, CodexThread* thread) {
  od::object obj;
  if (payload.get_object().get(obj)) return false;
  std::string_view session, id, parent, threadSource;
  bool sourceSubagent = false;
  bool ok = forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "session_id") {
      session = lenientString(v);
    } else if (key == "id") {
      id = lenientString(v);
    } else if (key == "parent_thread_id") {
      parent = lenientString(v);
    } else if (key == "thread_source") {
      threadSource = lenientString(v);
    } else if (key == "cwd") {
      thread->cwd = lenientString(v);
    } else if (key == "source") {
      od::object src;
      if (!v.get_object().get(src))
        return forEachMember(src, [&](od::raw_json_string k, od::value) {
          if (k == "subagent") sourceSubagent = true;
          return true;
        });
    } else if (key == "git") {
      od::object git;
      if (!v.get_object().get(git))
        return forEachMember(git, [&](od::raw_json_string k, od::value gv) {
          if (k == "branch") thread->branch = lenientString(gv);
          return true;
        });
    }
    return true;
  });
  if (!session.empty())
    thread->session = session;
  else if (!id.empty())
    thread->session = id;
  thread->subagent = threadSource == "subagent" || sourceSubagent || !parent.empty();
  return ok;
}

bool readTurnContext(od::value payload, CodexThread* thread) {
  od::object obj;
  if (payload.get_object().get(obj)) return false;
  return forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "cwd") {
      std::string_view cwd = lenientString(v);
      if (!cwd.empty()) thread->cwd = cwd;
    }
    return true;
  });
}

bool readStringArray(od::value v, std::vector<std::string_view>* out) {
  od::array arr;
  if (v.get_array().get(arr)) return true;
  for (auto el : arr) {
    od::value ev;
    if (el.get(ev)) return false;
    out->push_back(lenientString(ev));
  }
  return true;
}

// "content_item_metadata": [{"provenance": {"type": "user"}}, ...], one per part.
bool readProvenances(od::value v, std::vector<std::string_view>* out) {
  od::array arr;
  if (v.get_array().get(arr)) return true;
  for (auto el : arr) {
    od::value ev;
    if (el.get(ev)) return false;
    std::string_view type;
    od::object meta;
    if (!ev.get_object().get(meta)) {
      bool ok = forEachMember(meta, [&](od::raw_json_string k, od::value mv) {
        od::object prov;
        if (k == "provenance" && !mv.get_object().get(prov))
          return forEachMember(prov, [&](od::raw_json_string pk, od::value pv) {
            if (pk == "type") type = lenientString(pv);
            return true;
          });
        return true;
      });
      if (!ok) return false;
    }
    out->push_back(type);
  }
  return true;
}

bool readMessageParts(od::value v, Facts* f) {
  od::array arr;
  if (v.get_array().get(arr)) return true;
  for (auto el : arr) {
    od::value ev;
    if (el.get(ev)) return false;
    bool text = false;
    od::object part;
    if (!ev.get_object().get(part)) {
      bool ok = forEachMember(part, [&](od::raw_json_string k, od::value pv) {
        if (k == "text") text = !common::trimSpace(lenientString(pv)).empty();
        return true;
      });
      if (!ok) return false;
    }
    f->partHasText.push_back(text);
  }
  return true;
}

bool readResponseItem(od::value payload, Facts* f) {
  od::object obj;
  if (payload.get_object().get(obj)) return false;
  return forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "type") {
      f->payloadType = lenientString(v);
    } else if (key == "role") {
      f->role = lenientString(v);
    } else if (key == "content") {
      // Only a user's message can be a prompt: the others' texts stay unread.
      if (f->payloadType == "message" && f->role == "user") return readMessageParts(v, f);
    } else if (key == "internal_chat_message_metadata_passthrough" && f->role == "user") {
      od::object meta;
      if (v.get_object().get(meta)) return true;
      return forEachMember(meta, [&](od::raw_json_string k, od::value mv) {
        if (k == "content_item_kinds") return readStringArray(mv, &f->kinds);
        if (k == "content_item_metadata") return readProvenances(mv, &f->provenances);
        return true;
      });
    }
    return true;
  });
}

// {"type":"item_completed","item":{"type":"FileChange","changes":{PATH:
// {...}},"status":"completed"}}
bool readItem(od::value item, Facts* f) {
  od::object obj;
  if (item.get_object().get(obj)) return true;
  return forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "type") {
      f->itemType = lenientString(v);
    } else if (key == "status") {
      f->itemStatus = lenientString(v);
    } else if (key == "changes" && f->itemType == "FileChange") {
      od::object changes;
      if (v.get_object().get(changes)) return true;
      for (auto c : changes) {
        std::string_view path;
        od::value cv;
        if (c.unescaped_key().get(path) || c.value().get(cv)) return false;
        f->changedPaths.push_back(path);
        // A rename writes the file under its new name.
        od::object change;
        if (!cv.get_object().get(change)) {
          bool ok = forEachMember(change, [&](od::raw_json_string k, od::value mv) {
            if (k == "move_path") {
              std::string_view to = lenientString(mv);
              if (!to.empty()) f->changedPaths.push_back(to);
            }
            return true;
          });
          if (!ok) return false;
        }
      }
    }
    return true;
  });
}

bool readEventMsg(od::value payload, Facts* f) {
  od::object obj;
  if (payload.get_object().get(obj)) return false;
  return forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "type") {
      f->payloadType = lenientString(v);
    } else if (key == "item" && f->payloadType == "item_completed") {
      return readItem(v, f);
    }
    return true;
  });
}

// glibc's memmem, much faster than a find over long lines.
bool has(std::string_view s, std::string_view what) {
  return ::memmem(s.data(), s.size(), what.data(), what.size()) != nullptr;
}

// Most of a rollout's bytes are tool output, command output and token counts,
// which never make an event. Codex writes compact JSON with the line's type,
// the payload's type and a message's role near the start, so those lines are
// told by their first bytes and passed over unparsed: the structural pass
// over every byte was most of a backfill's time. A line whose start is not
// recognised is parsed.
bool worthParsing(std::string_view line) {
  std::string_view head = line.substr(0, 512);
  if (has(head, "\"type\":\"response_item\"")) return has(head, "\"role\":\"user\"");
  if (has(head, "\"type\":\"event_msg\"")) return has(head, "\"FileChange\"");
  return true;
}

// A typed prompt: some part of the user message is the user's own text.
bool isTypedPrompt(const Facts& f) {
  if (f.payloadType != "message" || f.role != "user") return false;
  for (size_t i = 0; i < f.kinds.size(); ++i) {
    if (f.kinds[i] != "user.text") continue;
    if (i >= f.provenances.size() || f.provenances[i] != "user") continue;
    if (i < f.partHasText.size() && f.partHasText[i]) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> CodexRollouts() {
  struct Entry {
    std::string path;
    struct timespec mtime;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::recursive_directory_iterator it(common::joinPath(CodexHome(), "sessions"),
                                      fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!visibleName(name)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      ec.clear();
      continue;
    }
    if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back({it->path().string(), st.st_mtim});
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

LineVerdict CodexLineReader::read(std::string_view line, size_t capacity, CodexThread* thread,
                                  std::vector<store::Event>* out) {
  std::string_view trimmed = common::trimSpace(line);
  if (trimmed.empty()) return LineVerdict::kBlank;
  if (trimmed.front() != '{' || trimmed.back() != '}') return LineVerdict::kMalformed;
  if (!worthParsing(line)) return LineVerdict::kRead;
  od::document doc;
  if (parser_.iterate(line.data(), line.size(), capacity).get(doc)) return LineVerdict::kMalformed;
  od::object obj;
  if (doc.get_object().get(obj)) return LineVerdict::kMalformed;
  Facts f;
  bool ok = forEachMember(obj, [&](od::raw_json_string key, od::value v) {
    if (key == "type") {
      f.type = lenientString(v);
    } else if (key == "timestamp") {
      f.timestamp = lenientString(v);
    } else if (key == "payload") {
      // Codex writes "type" before "payload".
      if (f.type == "session_meta") return readSessionMeta(v, thread);
      if (f.type == "turn_context") return readTurnContext(v, thread);
      if (f.type == "response_item") return readResponseItem(v, &f);
      if (f.type == "event_msg") return readEventMsg(v, &f);
    }
    return true;
  });
  if (!ok) return LineVerdict::kMalformed;

  double ts = 0;
  if (!parseRfc3339(f.timestamp, &ts)) return LineVerdict::kRead;
  store::Event base;
  base.TS = ts;
  base.Tool = "codex";
  base.App = "Codex CLI";
  base.Dir = thread->cwd;
  base.Branch = thread->branch;
  base.Source = "codex-rollout";
  base.Session = thread->session;
  if (f.type == "event_msg" && f.itemType == "FileChange" && f.itemStatus == "completed") {
    for (auto path : f.changedPaths) {
      if (path.empty() || path.front() != '/') continue;
      out->push_back(base);
      out->back().Entity = path;
    }
  } else if (f.type == "response_item" && !thread->subagent && isTypedPrompt(f)) {
    out->push_back(std::move(base));
  }
  return LineVerdict::kRead;
}

LineVerdict CodexLineReader::readUnpadded(std::string_view line, CodexThread* thread,
                                          std::vector<store::Event>* out) {
  scratch_.assign(line);
  scratch_.resize(line.size() + simdjson::SIMDJSON_PADDING);
  return read(std::string_view(scratch_.data(), line.size()), scratch_.size(), thread, out);
}

bool ReadCodexRollout(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                      int64_t* newOffset, int64_t* badLine, std::string* err) {
  *badLine = 0;
  static thread_local std::unique_ptr<CodexLineReader> reader;
  if (!reader) reader = std::make_unique<CodexLineReader>();
  CodexThread thread;
  thread.session = threadIdFromName(path);
  std::vector<store::Event> none;
  if (offset > 0) {
    // The thread's first line tells whose it is; its events were read before.
    int64_t end = 0;
    if (!readJsonLines(
            path, 0,
            [&](std::string_view line, size_t capacity, int64_t) {
              reader->read(line, capacity, &thread, &none);
              return false;
            },
            &end, err))
      return false;
  }
  std::vector<store::Event> found;
  int64_t line = 0;
  if (!readJsonLines(
          path, offset,
          [&](std::string_view text, size_t capacity, int64_t) {
            ++line;
            if (reader->read(text, capacity, &thread, &found) != LineVerdict::kMalformed)
              return true;
            *badLine = line;
            return false;
          },
          newOffset, err))
    return false;
  if (*badLine > 0) {
    *newOffset = offset;
    return true;
  }
  std::move(found.begin(), found.end(), std::back_inserter(*events));
  return true;
}

}  // namespace cli::agent
