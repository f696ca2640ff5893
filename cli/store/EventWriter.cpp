#include "cli/store/EventWriter.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "cli/store/Checkpointer.hpp"
#include "cli/store/DB.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::store {
namespace {

// One row per event; the ten parameters of each row are bound by bindEvent.
constexpr const char* kInsertEventHead =
    "INSERT INTO heartbeat (ts, active, idle_seconds, app, app_id, title, tool, project, "
    "duration_ms, counted, agent_active, branch, project_name, repo, synced, source, session) "
    "VALUES ";
constexpr const char* kInsertEventRow = "(?, 1, 0, ?, '', ?, ?, ?, 0, 1, 1, ?, ?, ?, 0, ?, ?)";
constexpr int kParamsPerRow = 10;
constexpr const char* kInsertEventTail =
    " ON CONFLICT(source, session, ts, title) WHERE source IS NOT NULL DO UPDATE SET "
    "project = excluded.project, project_name = excluded.project_name, repo = excluded.repo, "
    "branch = excluded.branch, inferred = 0, synced = 0 "
    "WHERE heartbeat.project IS NOT excluded.project OR (heartbeat.inferred = 0 AND "
    "(heartbeat.project_name IS NOT excluded.project_name OR heartbeat.repo IS NOT excluded.repo "
    "OR heartbeat.branch IS NOT excluded.branch))";

// A statement run costs more than the row it writes (AUTOINCREMENT's
// bookkeeping, the statement's start and end), so a large batch goes in
// statements of this many rows; 320 parameters stay within every SQLite's limit.
constexpr size_t kRowsPerInsert = 32;

const char* insertSQL(size_t rows) {
  auto make = [](size_t n) {
    std::string sql = kInsertEventHead;
    for (size_t i = 0; i < n; ++i) sql += (i ? "," : "") + std::string(kInsertEventRow);
    return sql + kInsertEventTail;
  };
  static const std::string one = make(1), many = make(kRowsPerInsert);
  return rows == 1 ? one.c_str() : many.c_str();
}

// Prompt attribution reads the session's unattributed prompts and its
// attributed edits, both in time order, and walks them together: each prompt
// lies between the last edit at or before it and the first edit after it, so
// one pass finds every prompt's nearest edit. Done as a single statement
// joining every prompt with every edit and ranking the pairs, it grew with
// prompts x edits at each batch and held the write lock for seconds on a long
// session started outside any project.
constexpr const char* kUnattributedPrompts =
    "SELECT id, ts FROM heartbeat WHERE source = ?1 AND session = ?2 AND title = '' "
    "AND project_name IS NULL ORDER BY ts";
constexpr const char* kAttributedEdits =
    "SELECT ts, project_name, repo, branch FROM heartbeat WHERE source = ?1 AND session = ?2 "
    "AND title <> '' AND project_name IS NOT NULL ORDER BY ts";
constexpr const char* kAnyRowOfSession =
    "SELECT 1 FROM heartbeat WHERE source = ?1 AND session = ?2 LIMIT 1";
constexpr const char* kSetInferredProject =
    "UPDATE heartbeat SET project_name = ?, repo = ?, branch = COALESCE(branch, ?), "
    "inferred = 1, synced = 0 WHERE id = ?";

struct Prompt {
  int64_t id;
  double ts;
};

struct Edit {
  double ts = 0;
  std::optional<std::string> name, repo, branch;
};

std::optional<std::string> nullIfEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

ProjectInfo resolveEventProject(const Event& event) {
  ProjectInfo project;
  if (!event.Entity.empty() && event.Entity[0] == '/') {
    std::string dir = isDirectoryCached(event.Entity) ? event.Entity : parentDir(event.Entity);
    project = DetectProject(dir);
  }
  if (project.Name.empty() && !event.Dir.empty()) {
    project = DetectProject(event.Dir);
    if (project.Name.empty() && cleanPath(event.Dir) != cleanPath(common::homeDirectory()))
      project = FolderProject(event.Dir);
  }
  if (!event.Branch.empty() && common::asciiLower(event.Branch) != "head")
    project.Branch = event.Branch;
  return project;
}

namespace {

// What the batches of one run know of one session (source, session), so that
// prompt attribution runs only when it has something to do.
struct SessionMemo {
  // Whether the session had rows when the run first met it; false until a
  // batch that met it was committed.
  bool checked = false;
  // It had none: every row of it is the run's own, so the run knows whether it
  // has a prompt without a project and an edit with one.
  bool fresh = false;
  bool promptWaiting = false, editWithProject = false;  // fresh only
  // Not fresh: after its last attribution every prompt of it had a project.
  bool settled = false;
};

using SessionKey = std::pair<std::string, std::string>;  // source, session

// What the batches of one run learn for the batches after them.
struct RunMemo {
  // Projects already resolved, by entity, folder and branch: a backfill edits
  // the same few files thousands of times.
  std::unordered_map<std::string, ProjectInfo> projects;
  std::map<SessionKey, SessionMemo> sessions;
};

// The sessions of one batch and what the batch brings each: a prompt without
// a project of its own, an edit with a project. Their memos change only once
// the batch is committed.
class BatchSessions {
 public:
  // Events come session by session, so the last session noted is usually the next.
  void note(RunMemo& memo, const Event& e, bool hasProject) {
    if (e.Session.empty()) return;
    if (!last_ || last_->Session != e.Session || last_->Source != e.Source) {
      auto same = [&](const Brought& b) {
        return b.session->first.second == e.Session && b.session->first.first == e.Source;
      };
      current_ = std::find_if(brought_.begin(), brought_.end(), same) - brought_.begin();
      if (current_ == brought_.size())
        brought_.emplace_back().session = &*memo.sessions.try_emplace({e.Source, e.Session}).first;
      last_ = &e;
    }
    if (e.Entity.empty())
      brought_[current_].prompt |= !hasProject;
    else
      brought_[current_].edit |= hasProject;
  }

  // A session met for the first time: does it have rows already? Asked before
  // the batch adds its own.
  bool checkNew(DB& db, std::string* err) {
    for (Brought& b : brought_) {
      const auto& [id, memo] = *b.session;
      if (memo.checked) continue;
      common::Stmt* q = db.cached(kAnyRowOfSession, err);
      if (!q) return false;
      q->bind(1, id.first).bind(2, id.second);
      int rc = q->step();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (err) *err = q->error();
        return false;
      }
      b.fresh = rc == SQLITE_DONE;
    }
    return true;
  }

  // Attribution can change only where a prompt waits for a project and an
  // edit has one. Of a fresh session the run knows both; of any other, the
  // rows it had may hold either. Runs after the batch's rows are in.
  bool attribute(DB& db, std::string* err) {
    for (Brought& b : brought_) {
      const auto& [id, before] = *b.session;
      SessionMemo& s = b.after = before;
      if (!s.checked) s = SessionMemo{true, b.fresh};
      bool needed;
      if (s.fresh) {
        s.promptWaiting |= b.prompt;
        s.editWithProject |= b.edit;
        needed = s.promptWaiting && s.editWithProject;
      } else {
        s.settled &= !b.prompt;
        needed = !s.settled;
      }
      if (!needed) continue;
      bool done = false;
      if (!attributePromptsBySession(db, id.first, id.second, err, &done)) return false;
      if (s.fresh)
        s.promptWaiting = !done;
      else
        s.settled = done;
    }
    return true;
  }

  // Once the batch is committed, the run's memos learn what it did.
  void keep() {
    for (Brought& b : brought_) b.session->second = b.after;
  }

 private:
  struct Brought {
    std::pair<const SessionKey, SessionMemo>* session = nullptr;
    bool prompt = false, edit = false;
    bool fresh = false;  // from checkNew
    SessionMemo after;   // from attribute
  };
  std::vector<Brought> brought_;
  size_t current_ = 0;
  const Event* last_ = nullptr;
};

// Step one, before the write lock, as detection reads the disk: each event's
// project, resolved once for each entity, folder and branch of the run, and
// the sessions the batch brings something to.
struct BatchPlan {
  std::vector<const ProjectInfo*> projects;  // one for each event
  BatchSessions sessions;
};

BatchPlan planBatch(std::span<const Event> events, RunMemo& memo) {
  BatchPlan plan;
  plan.projects.reserve(events.size());
  std::string key;
  for (const Event& e : events) {
    key.assign(e.Entity).append(1, '\0').append(e.Dir).append(1, '\0').append(e.Branch);
    auto it = memo.projects.find(key);
    if (it == memo.projects.end()) it = memo.projects.emplace(key, resolveEventProject(e)).first;
    plan.projects.push_back(&it->second);
    plan.sessions.note(memo, e, !it->second.Name.empty());
  }
  return plan;
}

// Step two: the rows, kRowsPerInsert to a statement. Returns how many rows
// were inserted or changed, or -1 with `err` set.
int insertRows(DB& db, std::span<const Event> events,
               const std::vector<const ProjectInfo*>& projects, std::string* err) {
  int count = 0;
  for (size_t at = 0; at < events.size();) {
    size_t rows = events.size() - at >= kRowsPerInsert ? kRowsPerInsert : 1;
    common::Stmt* insert = db.cached(insertSQL(rows), err);
    if (!insert) return -1;
    insert->rewind();
    for (size_t r = 0; r < rows; ++r) {
      const Event& e = events[at + r];
      const ProjectInfo& p = *projects[at + r];
      const int base = static_cast<int>(r) * kParamsPerRow;
      // The event and its project outlive the run; bind their text in place.
      auto textOrNull = [&](int index, const std::string& text) {
        if (text.empty())
          insert->bind(base + index, std::nullopt);
        else
          insert->bindStatic(base + index, text);
      };
      insert->bind(base + 1, static_cast<int64_t>(std::floor(e.TS)))
          .bindStatic(base + 2, e.App)
          .bindStatic(base + 3, e.Entity)
          .bindStatic(base + 4, e.Tool);
      textOrNull(5, e.Dir);
      textOrNull(6, p.Branch);
      textOrNull(7, p.Name);
      textOrNull(8, p.Root);
      insert->bindStatic(base + 9, e.Source).bindStatic(base + 10, e.Session);
    }
    if (!insert->run()) {
      if (err) *err = insert->error();
      return -1;
    }
    // Each row inserts one heartbeat or updates at most one.
    count += db.conn().changes();
    at += rows;
  }
  return count;
}

// One transaction: the plan, then the rows and the sessions' prompts (step
// three) under the write lock. On failure nothing of it is written, 0 is
// returned and `err` is set; the memos of its sessions learn nothing of it.
int insertEventBatch(DB& db, std::span<const Event> events, std::string* err, RunMemo& memo) {
  BatchPlan plan = planBatch(events, memo);
  // Rolled back when the batch leaves early.
  common::Transaction tx(db.conn());
  if (!tx.begin(err)) return 0;
  if (!plan.sessions.checkNew(db, err)) return 0;
  int count = insertRows(db, events, plan.projects, err);
  if (count < 0) return 0;
  if (!plan.sessions.attribute(db, err)) return 0;
  if (!tx.commit(err)) return 0;
  plan.sessions.keep();
  return count;
}

// From this many events a run copies its log back on a second thread: below
// it, the run commits too few pages for SQLite's own checkpoint to cost much.
constexpr size_t kBackgroundCheckpointEvents = 8 * kEventBatch;

// Writes `count` events, batch by batch, each batch's events given by `batch(at, n)`.
int insertInBatches(DB& db, size_t count,
                    const std::function<std::span<const Event>(size_t, size_t)>& batch,
                    std::string* err) {
  if (err) err->clear();
  int total = 0;
  RunMemo memo;
  std::optional<Checkpointer> checkpointer;
  if (count >= kBackgroundCheckpointEvents) checkpointer.emplace(db.conn());
  for (size_t at = 0; at < count; at += kEventBatch) {
    std::string batchErr;
    int n = insertEventBatch(db, batch(at, std::min(kEventBatch, count - at)), &batchErr, memo);
    if (!batchErr.empty()) {
      if (err) *err = batchErr;
      return total;
    }
    total += n;
    if (checkpointer) checkpointer->committed();
  }
  return total;
}

}  // namespace

int InsertEvents(DB& db, const std::vector<Event>& events, std::string* err) {
  std::span<const Event> all(events);
  return insertInBatches(
      db, all.size(), [&](size_t at, size_t n) { return all.subspan(at, n); }, err);
}

int InsertEvents(DB& db, size_t count, const std::function<void(size_t, Event*)>& make,
                 std::string* err) {
  std::vector<Event> events(std::min(kEventBatch, count));
  return insertInBatches(
      db, count,
      [&](size_t at, size_t n) {
        for (size_t i = 0; i < n; ++i) make(at + i, &events[i]);
        return std::span<const Event>(events.data(), n);
      },
      err);
}

bool attributePromptsBySession(DB& db, const std::string& source, const std::string& session,
                               std::string* err, bool* settled) {
  if (settled) *settled = false;
  auto fail = [&](const common::Stmt& q) {
    if (err) *err = q.error();
    return false;
  };
  common::Stmt* promptsQuery = db.cached(kUnattributedPrompts, err);
  if (!promptsQuery) return false;
  promptsQuery->bind(1, source).bind(2, session);
  std::vector<Prompt> prompts;
  int rc;
  while ((rc = promptsQuery->step()) == SQLITE_ROW)
    prompts.push_back({promptsQuery->int64(0), promptsQuery->real(1)});
  if (rc != SQLITE_DONE) return fail(*promptsQuery);
  if (prompts.empty()) {
    if (settled) *settled = true;
    return true;
  }

  common::Stmt* editsQuery = db.cached(kAttributedEdits, err);
  if (!editsQuery) return false;
  editsQuery->bind(1, source).bind(2, session);
  // The nearest of the edit before (or at) the prompt and the one after it;
  // on equal distance the earlier one.
  std::vector<std::pair<int64_t, Edit>> chosen;
  std::optional<Edit> before;
  auto decide = [&](const Prompt& p, const Edit* after) {
    if (before && (!after || p.ts - before->ts <= after->ts - p.ts))
      chosen.emplace_back(p.id, *before);
    else if (after)
      chosen.emplace_back(p.id, *after);
  };
  size_t next = 0;
  while ((rc = editsQuery->step()) == SQLITE_ROW) {
    Edit e{editsQuery->real(0), editsQuery->optText(1), editsQuery->optText(2),
           editsQuery->optText(3)};
    for (; next < prompts.size() && prompts[next].ts < e.ts; ++next) decide(prompts[next], &e);
    if (next == prompts.size()) break;
    before = std::move(e);
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(*editsQuery);
  editsQuery->reset();
  for (; next < prompts.size(); ++next) decide(prompts[next], nullptr);

  common::Stmt* update = db.cached(kSetInferredProject, err);
  if (!update) return false;
  for (const auto& [id, e] : chosen) {
    update->reset();
    update->bind(1, e.name).bind(2, e.repo).bind(3, e.branch).bind(4, id);
    if (!update->run()) return fail(*update);
  }
  if (settled) *settled = chosen.size() == prompts.size();
  return true;
}

bool SetRowProject(DB& db, int64_t id, const std::string& name, const std::string& repo,
                   std::string* err) {
  common::Stmt q(db.conn(), "UPDATE heartbeat SET project_name = ?, repo = ? WHERE id = ?");
  if (!q.ok()) {
    if (err) *err = q.error();
    return false;
  }
  q.bind(1, nullIfEmpty(name)).bind(2, nullIfEmpty(repo)).bind(3, id);
  if (!q.run()) {
    if (err) *err = q.error();
    return false;
  }
  return true;
}

}  // namespace cli::store
