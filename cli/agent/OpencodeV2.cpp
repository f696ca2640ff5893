// OpenCode 2 keeps a whole message in one session_message row: an assistant
// message lists its tool calls in data.content[], and the row is rewritten
// while the model streams. Edits are the completed calls of the editing tools.

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "cli/agent/Opencode.hpp"
#include "cli/agent/OpencodeRead.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace {

// One row per content item of a user or assistant message (one row with
// NULL item columns for a message without content); the rows of a message
// come together, and the caller sorts by time. json_each fails on a data
// column that is not JSON, which fails the whole read. SQLite parses the JSON
// text again for every json_extract: a tool call's fields come in one.
constexpr const char* kMessagesSQL =
    "SELECT m.id, m.session_id, m.time_created, m.type, s.directory, s.parent_id IS NOT NULL, "
    "CASE WHEN m.type = 'assistant' THEN json_extract(m.data,'$.time.completed') IS NOT NULL END, "
    "c.key, json_extract(c.value,'$.type'), "
    "CASE WHEN json_extract(c.value,'$.type') = 'tool' THEN json_extract(c.value,'$.name',"
    "'$.state.status','$.state.input.path','$.state.input.filePath','$.state.input.file_path',"
    "'$.state.metadata.files','$.time.created') END "
    "FROM session_message m JOIN session_v2 s ON s.id = m.session_id "
    "LEFT JOIN json_each(m.data,'$.content') c "
    "WHERE m.type IN ('user','assistant') AND m.time_created > ?1";
constexpr const char* kSkipV1Copies = " AND NOT EXISTS (SELECT 1 FROM message o WHERE o.id = m.id)";

enum Col { kId, kSession, kCreated, kType, kDir, kChild, kCompleted, kKey, kItemType, kCall };

// A tool call's fields, in the order kMessagesSQL asks for them.
struct Call {
  std::string name, status, path;
  nlohmann::json files;
  int64_t createdMs = 0;
};
bool parseCall(const std::string& text, Call* call) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array() || j.size() != 7) return false;
  auto str = [&](size_t i) { return j[i].is_string() ? j[i].get<std::string>() : std::string(); };
  call->name = str(0);
  call->status = str(1);
  for (size_t i = 2; i <= 4 && call->path.empty(); ++i) call->path = str(i);
  call->files = j[5];
  call->createdMs = j[6].is_number_integer() ? j[6].get<int64_t>() : 0;
  return true;
}

bool isKnownContent(const std::string& type) {
  return type == "text" || type == "reasoning" || type == "tool";
}

std::string resolve(const std::string& dir, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : common::joinPath(dir, path);
}

// A patch names its files in metadata.files[]: objects with "file" relative
// to the session's folder (2.x) or "filePath" (the 1.x apply_patch shape).
bool patchFiles(const nlohmann::json& files, const std::string& dir,
                std::vector<std::string>* out) {
  if (!files.is_array()) return false;
  for (const auto& f : files) {
    std::string path;
    if (f.is_string()) {
      path = f.get<std::string>();
    } else if (f.is_object()) {
      for (const char* key : {"file", "filePath"}) {
        auto it = f.find(key);
        if (it != f.end() && it->is_string()) {
          path = it->get<std::string>();
          break;
        }
      }
    }
    if (path.empty()) return false;
    out->push_back(resolve(dir, path));
  }
  return true;
}

}  // namespace

bool readOpencodeV2(const common::Db& db, int64_t afterMs, bool skipV1Copies,
                    std::vector<OpencodeRaw>* edits, std::vector<OpencodeRaw>* prompts,
                    int64_t* cutoffMs, std::string* err) {
  auto fail = [&](std::string message) {
    if (err) *err = std::move(message);
    return false;
  };
  std::string sql = std::string(kMessagesSQL) + (skipV1Copies ? kSkipV1Copies : "");
  common::Stmt q(db, sql);
  if (!q.ok()) return fail(q.error());
  q.bind(1, afterMs);

  int64_t newest = afterMs;
  int64_t unfinished = INT64_MAX;  // the oldest assistant message still being written
  std::string lastId;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    std::string id = q.text(kId), type = q.text(kType);
    int64_t ms = q.int64(kCreated);
    bool firstItem = id != lastId;
    lastId = id;
    newest = std::max(newest, ms);
    if (type == "user") {
      // A sub-agent's child session opens with a user message OpenCode wrote.
      if (firstItem && q.int64(kChild) == 0)
        prompts->push_back({ms, q.text(kSession), q.text(kDir), ""});
      continue;
    }
    if (firstItem && q.int64(kCompleted) == 0) unfinished = std::min(unfinished, ms);
    if (q.isNull(kKey)) continue;  // no content at all
    std::string item = q.text(kItemType);
    if (!isKnownContent(item))
      return fail("message " + id + " holds content of unknown type \"" + item + "\"");
    if (item != "tool") continue;
    Call call;
    if (!parseCall(q.text(kCall), &call)) return fail("message " + id + ": unreadable tool call");
    if (call.status != "completed") continue;
    std::string dir = q.text(kDir);
    int64_t at = call.createdMs ? call.createdMs : ms;
    std::vector<std::string> paths;
    if (call.name == "write" || call.name == "edit") {
      if (call.path.empty())
        return fail("message " + id + ": a completed " + call.name + " call has no path");
      paths.push_back(resolve(dir, call.path));
    } else if (call.name == "patch" || call.name == "apply_patch") {
      if (!patchFiles(call.files, dir, &paths))
        return fail("message " + id + ": a completed " + call.name + " call names no files");
    }
    for (auto& p : paths) {
      if (isScratch(p)) continue;
      edits->push_back({at, q.text(kSession), dir, std::move(p)});
    }
  }
  if (rc != SQLITE_DONE) {
    std::string why = q.error();
    if (why.find("malformed JSON") != std::string::npos)
      why = "a session_message row holds data that is not JSON (" + why + ")";
    return fail(why);
  }
  *cutoffMs = unfinished == INT64_MAX ? newest : std::min(newest, unfinished - 1);
  *cutoffMs = std::max(*cutoffMs, afterMs);
  return true;
}

}  // namespace cli::agent
