// OpenCode 2 keeps a whole message in one session_message row: an assistant
// message lists its tool calls in data.content[], and the row is rewritten
// while the model streams. Edits are the completed calls of the editing tools.
//
// The rows are parsed here with simdjson rather than with SQLite's JSON
// functions: a backfill reads every message OpenCode ever wrote, and SQLite
// parses the same text again for each json_extract, several times slower than
// reading the rows themselves.

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "cli/agent/Opencode.hpp"
#include "cli/agent/OpencodeRead.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

namespace dom = simdjson::dom;

constexpr const char* kMessagesSQL =
    "SELECT m.id, m.session_id, m.time_created, m.type, s.directory, s.parent_id IS NOT NULL, "
    "m.data "
    "FROM session_message m JOIN session_v2 s ON s.id = m.session_id "
    "WHERE m.type IN ('user','assistant') AND m.time_created > ?1";
constexpr const char* kSkipV1Copies = " AND NOT EXISTS (SELECT 1 FROM message o WHERE o.id = m.id)";

enum Col { kId, kSession, kCreated, kType, kDir, kChild, kData };

std::string_view column(sqlite3_stmt* q, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, col));
  return text ? std::string_view(text, sqlite3_column_bytes(q, col)) : std::string_view();
}

// The value below `e` at a path of keys (at_key: a JSON pointer is parsed
// again on every call, which showed in a backfill's profile).
simdjson::simdjson_result<dom::element> field(dom::element e,
                                              std::initializer_list<std::string_view> path) {
  simdjson::simdjson_result<dom::element> at{dom::element(e)};
  for (std::string_view key : path) at = at.at_key(key);
  return at;
}
// The string there; empty when it is missing or not a string.
std::string_view stringAt(dom::element e, std::initializer_list<std::string_view> path) {
  std::string_view s;
  return field(e, path).get_string().get(s) == simdjson::SUCCESS ? s : std::string_view();
}

bool isKnownContent(std::string_view type) {
  return type == "text" || type == "reasoning" || type == "tool";
}

std::string resolve(std::string_view dir, std::string_view path) {
  return path.empty() || path[0] == '/' ? std::string(path)
                                        : common::joinPath(std::string(dir), std::string(path));
}

// A patch names its files in metadata.files[]: objects with "file" relative
// to the session's folder (2.x) or "filePath" (the 1.x apply_patch shape).
bool patchFiles(dom::element call, std::string_view dir, std::vector<std::string>* out) {
  dom::array files;
  if (field(call, {"state", "metadata", "files"}).get_array().get(files) != simdjson::SUCCESS)
    return false;
  for (dom::element f : files) {
    std::string_view path;
    if (f.get_string().get(path) != simdjson::SUCCESS) {
      path = stringAt(f, {"file"});
      if (path.empty()) path = stringAt(f, {"filePath"});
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
  common::Stmt stmt(db, sql);
  if (!stmt.ok()) return fail(stmt.error());
  stmt.bind(1, afterMs);
  sqlite3_stmt* q = stmt.get();

  dom::parser parser;
  int64_t newest = afterMs;
  int64_t unfinished = INT64_MAX;  // the oldest assistant message still being written
  std::vector<std::string> paths;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    int64_t ms = sqlite3_column_int64(q, kCreated);
    newest = std::max(newest, ms);
    std::string_view data = column(q, kData);
    dom::element doc;
    if (auto error = parser.parse(data.data(), data.size()).get(doc))
      return fail("message " + std::string(column(q, kId)) + " holds data that is not JSON (" +
                  simdjson::error_message(error) + ")");
    if (column(q, kType) == "user") {
      // A sub-agent's child session opens with a user message OpenCode wrote.
      if (sqlite3_column_int(q, kChild) == 0)
        prompts->push_back(
            {ms, std::string(column(q, kSession)), std::string(column(q, kDir)), ""});
      continue;
    }
    dom::element completed;
    if (field(doc, {"time", "completed"}).get(completed) != simdjson::SUCCESS ||
        completed.is_null())
      unfinished = std::min(unfinished, ms);
    dom::element content;
    if (doc.at_key("content").get(content) != simdjson::SUCCESS) continue;
    dom::array items;
    if (content.get_array().get(items) != simdjson::SUCCESS) continue;
    for (dom::element item : items) {
      std::string_view type = stringAt(item, {"type"});
      if (!isKnownContent(type))
        return fail("message " + std::string(column(q, kId)) + " holds content of unknown type \"" +
                    std::string(type) + "\"");
      if (type != "tool" || stringAt(item, {"state", "status"}) != "completed") continue;
      std::string_view name = stringAt(item, {"name"}), dir = column(q, kDir);
      paths.clear();
      if (name == "write" || name == "edit") {
        std::string_view path;
        for (std::string_view key : {"path", "filePath", "file_path"})
          if (!(path = stringAt(item, {"state", "input", key})).empty()) break;
        if (path.empty())
          return fail("message " + std::string(column(q, kId)) + ": a completed " +
                      std::string(name) + " call has no path");
        paths.push_back(resolve(dir, path));
      } else if (name == "patch" || name == "apply_patch") {
        if (!patchFiles(item, dir, &paths))
          return fail("message " + std::string(column(q, kId)) + ": a completed " +
                      std::string(name) + " call names no files");
      }
      if (paths.empty()) continue;
      int64_t createdMs = 0;
      if (field(item, {"time", "created"}).get_int64().get(createdMs) != simdjson::SUCCESS)
        createdMs = 0;
      std::string session(column(q, kSession));
      for (auto& p : paths) {
        if (isScratch(p)) continue;
        edits->push_back({createdMs ? createdMs : ms, session, std::string(dir), std::move(p)});
      }
    }
  }
  if (rc != SQLITE_DONE) return fail(stmt.error());
  *cutoffMs = unfinished == INT64_MAX ? newest : std::min(newest, unfinished - 1);
  *cutoffMs = std::max(*cutoffMs, afterMs);
  return true;
}

}  // namespace cli::agent
