#include "cli/commands/SyncFiles.hpp"

#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>

#include "cli/agent/ClaudeOffsets.hpp"
#include "cli/agent/JsonLines.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli {
namespace {

// Events handed to the writer at a time: a backfill of many small sessions
// writes full transactions rather than one per file.
constexpr size_t kSyncBatch = 5000;

std::string absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace

FileSyncResult syncFiles(const FileSyncReader& reader, const std::vector<std::string>& paths,
                         bool fromStart, bool verbose, Io& io) {
  FileSyncResult r;
  r.files = static_cast<int>(paths.size());
  agent::Offsets offsets = agent::LoadAgentOffsets(reader.offsetsState);
  std::unique_ptr<store::DB> db;
  std::vector<store::Event> pending;
  auto writePending = [&] {
    if (pending.empty()) return true;
    if (!db) db = store::DB::OpenRW(io.err, &r.error);
    if (!db) return false;
    r.added += store::InsertEvents(*db, pending, &r.error);
    pending.clear();
    return r.error.empty();
  };
  for (const auto& p : paths) {
    const std::string path = absolute(p);
    auto it = offsets.find(path);
    const int64_t from = fromStart || it == offsets.end() ? 0 : it->second;
    int64_t to = from, badLine = 0;
    std::vector<store::Event> events;
    std::string err;
    if (!reader.read(path, from, &events, &to, &badLine, &err)) {
      if (verbose) io.err << "skip: " << err << "\n";
      continue;
    }
    if (badLine > 0) {
      // A reader that reads more than the new part says where itself.
      if (r.bad.empty())
        r.bad = !err.empty() ? err
                             : path + ": line " + std::to_string(badLine) +
                                   (from > 0 ? " after byte " + std::to_string(from) : "") +
                                   " is not a JSON object";
      continue;
    }
    r.found += static_cast<int>(events.size());
    std::move(events.begin(), events.end(), std::back_inserter(pending));
    if (pending.size() >= kSyncBatch && !writePending()) return r;
    if (to != from) offsets[path] = to;
  }
  if (!writePending()) return r;
  if (!agent::SaveAgentOffsets(reader.offsetsState, offsets, &r.error)) return r;
  if (db) db->Close();
  return r;
}

}  // namespace cli
