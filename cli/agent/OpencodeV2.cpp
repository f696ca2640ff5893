// OpenCode 2 keeps a whole message in one session_message row: an assistant
// message lists its tool calls in data.content[], and the row is rewritten
// while the model streams. Edits are the completed calls of the editing tools.
//
// The rows are parsed here with simdjson rather than with SQLite's JSON
// functions: a backfill reads every message OpenCode ever wrote, and SQLite
// parses the same text again for each json_extract, several times slower than
// reading the rows themselves.

#include <sched.h>
#include <simdjson.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "cli/agent/Opencode.hpp"
#include "cli/agent/OpencodeRead.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

namespace dom = simdjson::dom;

// Sessions are few and messages many: the sessions are read once into memory
// rather than looked up again for every message.
constexpr const char* kSessionsSQL = "SELECT id, directory, parent_id IS NOT NULL FROM session_v2";
// A backfill reads every message: in the table's own order, without a lookup
// through the time index for each row.
constexpr const char* kMessagesSQL =
    "SELECT m.id, m.session_id, m.time_created, m.type, m.data FROM session_message m ";
constexpr const char* kEveryMessage = "NOT INDEXED ";
constexpr const char* kMessagesWhere =
    "WHERE m.type IN ('user','assistant') AND m.time_created > ?1";
constexpr const char* kSkipV1Copies = " AND NOT EXISTS (SELECT 1 FROM message o WHERE o.id = m.id)";

enum Col { kId, kSession, kCreated, kType, kData };

struct Session {
  std::string dir;
  bool child = false;
  // Its place in OpencodeFinds::sessions, set by the reading thread when a
  // message of it is first read.
  std::optional<uint32_t> index;
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Sessions = std::unordered_map<std::string, Session, StringHash, std::equal_to<>>;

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

// What a parsing thread needs of one message row; the text lives in its
// chunk's buffer, each JSON text followed by simdjson's padding so that it is
// parsed where it lies.
struct Message {
  int64_t ms;
  const Session* session;
  uint32_t sessionIndex;
  bool user;
  size_t idAt, idLen, dataAt, dataLen;
};

constexpr size_t kChunkBytes = 256 << 10;

// Rows in the order read, and what parsing found in them.
struct Chunk {
  // Room for a full chunk and the row that passes its size, so that filling it
  // rarely moves the text.
  Chunk() { bytes.reserve(kChunkBytes + (64 << 10)); }
  uint64_t seq = 0;
  std::string bytes;
  std::vector<Message> messages;
  std::vector<OpencodeRaw> edits, prompts;
  std::string err;  // the first message that could not be read
};

// Turns messages into edits and prompts, and follows the newest message and
// the oldest one still being written. One per parsing thread.
class MessageParser {
 public:
  explicit MessageParser(int64_t afterMs) : newest_(afterMs) {}

  // False (with the reason in the chunk) at the first message that cannot be read.
  bool take(Chunk& chunk, const Message& m);

  int64_t newest() const { return newest_; }
  int64_t unfinished() const { return unfinished_; }

 private:
  dom::parser parser_;
  int64_t newest_;
  int64_t unfinished_ = INT64_MAX;  // the oldest assistant message still being written
  std::vector<std::string> paths_;
};

bool MessageParser::take(Chunk& chunk, const Message& m) {
  auto fail = [&](std::string message) {
    chunk.err = "message " + chunk.bytes.substr(m.idAt, m.idLen) + message;
    return false;
  };
  newest_ = std::max(newest_, m.ms);
  dom::element doc;
  if (auto error = parser_.parse(chunk.bytes.data() + m.dataAt, m.dataLen, false).get(doc))
    return fail(std::string(" holds data that is not JSON (") + simdjson::error_message(error) +
                ")");
  if (m.user) {
    // A sub-agent's child session opens with a user message OpenCode wrote.
    if (!m.session->child) chunk.prompts.push_back({m.ms, m.sessionIndex, ""});
    return true;
  }
  dom::element completed;
  if (field(doc, {"time", "completed"}).get(completed) != simdjson::SUCCESS || completed.is_null())
    unfinished_ = std::min(unfinished_, m.ms);
  dom::element content;
  if (doc.at_key("content").get(content) != simdjson::SUCCESS) return true;
  dom::array items;
  if (content.get_array().get(items) != simdjson::SUCCESS) return true;
  const std::string& dir = m.session->dir;
  for (dom::element item : items) {
    std::string_view type = stringAt(item, {"type"});
    if (!isKnownContent(type))
      return fail(" holds content of unknown type \"" + std::string(type) + "\"");
    if (type != "tool" || stringAt(item, {"state", "status"}) != "completed") continue;
    std::string_view name = stringAt(item, {"name"});
    paths_.clear();
    if (name == "write" || name == "edit") {
      std::string_view path;
      for (std::string_view key : {"path", "filePath", "file_path"})
        if (!(path = stringAt(item, {"state", "input", key})).empty()) break;
      if (path.empty()) return fail(": a completed " + std::string(name) + " call has no path");
      paths_.push_back(resolve(dir, path));
    } else if (name == "patch" || name == "apply_patch") {
      if (!patchFiles(item, dir, &paths_))
        return fail(": a completed " + std::string(name) + " call names no files");
    }
    if (paths_.empty()) continue;
    int64_t createdMs = 0;
    if (field(item, {"time", "created"}).get_int64().get(createdMs) != simdjson::SUCCESS)
      createdMs = 0;
    for (auto& p : paths_) {
      if (isScratch(p)) continue;
      chunk.edits.push_back({createdMs ? createdMs : m.ms, m.sessionIndex, std::move(p)});
    }
  }
  return true;
}

// The cores this process may run on.
unsigned usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Rows travel from the reading thread to the parsing threads in chunks, so
// that neither side waits long for the other and memory stays small. The
// parsed chunks are taken into the finds in the order read, whichever thread
// parsed them, so the result and the first error reported do not depend on
// the threads. Parsed chunks come back to be filled again: a backfill reads
// hundreds of megabytes, and fresh memory for each chunk costs a page fault
// every 4 KiB.
class ChunkPipeline {
 public:
  ChunkPipeline(unsigned threads, int64_t afterMs, OpencodeFinds* finds) : finds_(finds) {
    for (unsigned i = 0; i < threads; ++i) parsers_.emplace_back(afterMs);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(parsers_[i]); });
  }
  ~ChunkPipeline() { finish(); }

  // A parsed chunk when one is back, else a new one.
  std::unique_ptr<Chunk> empty() {
    std::lock_guard lock(mu_);
    if (spare_.empty()) return std::make_unique<Chunk>();
    auto chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }

  // Hands a filled chunk over; false once a message could not be read, when
  // there is no use reading further.
  bool push(std::unique_ptr<Chunk> chunk) {
    std::unique_lock lock(mu_);
    roomy_.wait(lock, [&] { return next_ - taken_ < kInFlight || failed_; });
    if (failed_) return false;
    chunk->seq = next_++;
    queue_.push_back(std::move(chunk));
    ready_.notify_one();
    return true;
  }

  // No more chunks: waits until every one handed over is parsed and taken.
  void finish() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  // After finish: the first message that could not be read, in the order read.
  const std::string& error() const { return error_; }
  int64_t cutoff(int64_t afterMs) const {
    int64_t newest = afterMs, unfinished = INT64_MAX;
    for (const auto& p : parsers_) {
      newest = std::max(newest, p.newest());
      unfinished = std::min(unfinished, p.unfinished());
    }
    int64_t cutoff = unfinished == INT64_MAX ? newest : std::min(newest, unfinished - 1);
    return std::max(cutoff, afterMs);
  }

 private:
  // Chunks handed over and not yet taken into the finds, at most.
  static constexpr uint64_t kInFlight = 8;

  void work(MessageParser& parser) {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
      if (queue_.empty()) return;
      auto chunk = std::move(queue_.front());
      queue_.pop_front();
      bool skip = failed_;
      lock.unlock();
      if (!skip)
        for (const Message& m : chunk->messages)
          if (!parser.take(*chunk, m)) break;
      lock.lock();
      done_.push_back(std::move(chunk));
      takeInOrder();
    }
  }

  // Under the lock: the parsed chunks that come next in the order read.
  void takeInOrder() {
    for (;;) {
      auto it =
          std::find_if(done_.begin(), done_.end(), [&](const auto& c) { return c->seq == taken_; });
      if (it == done_.end()) break;
      std::unique_ptr<Chunk> chunk = std::move(*it);
      done_.erase(it);
      if (!chunk->err.empty() && !failed_) {
        failed_ = true;
        error_ = std::move(chunk->err);
      }
      if (!failed_) {
        for (auto& r : chunk->edits) finds_->edits.push_back(std::move(r));
        for (auto& r : chunk->prompts) finds_->prompts.push_back(std::move(r));
      }
      chunk->bytes.clear();
      chunk->messages.clear();
      chunk->edits.clear();
      chunk->prompts.clear();
      chunk->err.clear();
      spare_.push_back(std::move(chunk));
      ++taken_;
    }
    roomy_.notify_one();
  }

  OpencodeFinds* finds_;
  std::deque<MessageParser> parsers_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable ready_, roomy_;
  std::deque<std::unique_ptr<Chunk>> queue_;
  std::vector<std::unique_ptr<Chunk>> done_, spare_;
  uint64_t next_ = 0, taken_ = 0;
  bool closed_ = false, failed_ = false;
  std::string error_;
};

}  // namespace

bool readOpencodeV2(const common::Db& db, int64_t afterMs, bool skipV1Copies, OpencodeFinds* finds,
                    int64_t* cutoffMs, std::string* err) {
  auto fail = [&](std::string message) {
    if (err) *err = std::move(message);
    return false;
  };
  Sessions sessions;
  {
    common::Stmt q(db, kSessionsSQL);
    if (!q.ok()) return fail(q.error());
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      sessions.emplace(
          std::string(column(q.get(), 0)),
          Session{std::string(column(q.get(), 1)), sqlite3_column_int(q.get(), 2) != 0, {}});
    if (rc != SQLITE_DONE) return fail(q.error());
  }
  std::string sql = std::string(kMessagesSQL) + (afterMs > 0 ? "" : kEveryMessage) +
                    kMessagesWhere + (skipV1Copies ? kSkipV1Copies : "");
  common::Stmt stmt(db, sql);
  if (!stmt.ok()) return fail(stmt.error());
  stmt.bind(1, afterMs);
  sqlite3_stmt* q = stmt.get();

  // A backfill reads every message OpenCode ever wrote: SQLite reads the rows
  // on this thread while others parse the JSON of the rows read before.
  // Parsing takes about as long as SQLite's read: where the cores are there, a
  // second parsing thread leaves the read as the only wait.
  ChunkPipeline pipeline(std::clamp(usableCores() - 1, 1u, 2u), afterMs, finds);
  auto chunk = pipeline.empty();
  int rc;
  const std::string* lastId = nullptr;  // messages come session by session
  Session* session = nullptr;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    std::string_view sessionId = column(q, kSession);
    if (!lastId || sessionId != *lastId) {
      auto it = sessions.find(sessionId);
      if (it == sessions.end()) continue;  // a message of no session is nobody's work
      session = &it->second;
      lastId = &it->first;
      if (!session->index) session->index = finds->session(*lastId, session->dir);
    }
    std::string_view id = column(q, kId), data = column(q, kData);
    std::string& bytes = chunk->bytes;
    Message m{sqlite3_column_int64(q, kCreated), session,      *session->index,
              column(q, kType) == "user",        bytes.size(), id.size(),
              bytes.size() + id.size(),          data.size()};
    bytes.append(id).append(data).append(simdjson::SIMDJSON_PADDING, '\0');
    chunk->messages.push_back(m);
    if (bytes.size() >= kChunkBytes) {
      if (!pipeline.push(std::move(chunk))) break;
      chunk = pipeline.empty();
    }
  }
  // No chunk is left after a refused one.
  if (chunk && !chunk->messages.empty()) pipeline.push(std::move(chunk));
  pipeline.finish();
  if (!pipeline.error().empty()) return fail(pipeline.error());
  if (rc != SQLITE_DONE) return fail(stmt.error());
  *cutoffMs = pipeline.cutoff(afterMs);
  return true;
}

}  // namespace cli::agent
