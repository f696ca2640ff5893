#include "server/SqliteWriter.hpp"

#include "server/QuietThread.hpp"

namespace server {
namespace {

// A statement run costs more than the row it stores, so full chunks go in
// one statement each; the rest one by one.
constexpr size_t kChunk = 32;
constexpr int kColumns = 14;

std::string insertSql(size_t rows) {
  std::string text =
      "INSERT INTO heartbeats(user_id, key_id, device, row_id, time, duration_ms,"
      " counted, agent_active, entity, project, branch, site, tool, body) VALUES";
  for (size_t i = 0; i < rows; ++i)
    text += i ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  // DO NOTHING makes changes() the chunk's new rows, and the others its duplicates.
  return text + " ON CONFLICT DO NOTHING";
}

}  // namespace

SqliteWriter::SqliteWriter(std::mutex& mu, common::Db& db, SqliteLog* log)
    : dbMu_(mu), db_(db), log_(log) {
  thread_ = quietThread(&SqliteWriter::loop, this);
}

SqliteWriter::~SqliteWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  queued_.notify_all();
  thread_.join();
}

bool SqliteWriter::ingest(const Caller& caller, const std::string& device, const Batch& batch,
                          Ingested* out, std::string* err) {
  Upload u{caller, device, batch};
  std::unique_lock lock(mu_);
  if (stopping_) {
    *err = "the store is closing";
    return false;
  }
  queue_.push_back(&u);
  queued_.notify_one();
  stored_.wait(lock, [&] { return u.done; });
  if (!u.ok) {
    *err = u.err;
    return false;
  }
  out->accepted += u.accepted;
  out->duplicates += u.duplicates;
  return true;
}

void SqliteWriter::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and all that came is stored
    std::vector<Upload*> group;
    size_t rows = 0;
    while (!queue_.empty() &&
           (group.empty() || rows + queue_.front()->batch.rows.size() <= kGroupRows)) {
      rows += queue_.front()->batch.rows.size();
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    storeGroup(group);
    lock.lock();
    for (Upload* u : group) u->done = true;
    stored_.notify_all();
  }
  lock.unlock();
  // The statements belong to this thread; they go before the connection does.
  std::lock_guard db(dbMu_);
  chunk_.reset();
  single_.reset();
}

void SqliteWriter::storeGroup(const std::vector<Upload*>& group) {
  std::lock_guard lock(dbMu_);
  std::string err;
  auto failAll = [&] {
    for (Upload* u : group) {
      u->ok = false;
      u->err = err;
    }
  };
  if (!db_.exec("BEGIN", &err)) return failAll();
  for (Upload* u : group) {
    db_.exec("SAVEPOINT upload");
    u->ok = insert(*u);
    if (!u->ok) db_.exec("ROLLBACK TO upload");
    db_.exec("RELEASE upload");
  }
  if (!db_.exec("COMMIT", &err)) {
    db_.exec("ROLLBACK");
    return failAll();
  }
  if (log_) log_->committed();
}

bool SqliteWriter::insert(Upload& u) {
  const std::vector<Heartbeat>& rows = u.batch.rows;
  for (size_t at = 0; at < rows.size();) {
    const size_t n = rows.size() - at >= kChunk ? kChunk : 1;
    std::optional<common::Stmt>& insert = n == 1 ? single_ : chunk_;
    if (!insert) insert.emplace(db_, insertSql(n));
    insert->reset();
    for (size_t r = 0; r < n; ++r) {
      const Heartbeat& row = rows[at + r];
      const int base = static_cast<int>(r) * kColumns;
      insert->bind(base + 1, u.caller.user.id)
          .bind(base + 2, u.caller.keyId)
          .bind(base + 3, u.device)
          .bind(base + 4, row.id)
          .bind(base + 5, row.time)
          .bind(base + 6, row.durationMs)
          .bind(base + 7, row.counted ? 1 : 0)
          .bind(base + 8, row.agentActive ? 1 : 0)
          .bindStatic(base + 9, row.entity)
          .bindStatic(base + 10, row.project)
          .bindStatic(base + 11, row.branch)
          .bindStatic(base + 12, row.site)
          .bindStatic(base + 13, row.tool)
          .bindStatic(base + 14, row.body);
    }
    if (!insert->run()) {
      u.err = insert->error();
      // A statement that failed to prepare is made again next time.
      if (!insert->ok()) insert.reset();
      return false;
    }
    const int added = db_.changes();
    u.accepted += added;
    u.duplicates += static_cast<int>(n) - added;
    at += n;
  }
  return true;
}

}  // namespace server
