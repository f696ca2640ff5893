#pragma once
// Reading opencode's database (both lines' tables) into heartbeat events. It
// parses the rows with simdjson, so it runs in vanto-cli-sync, not in vanto-cli.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/agent/Opencode.hpp"
#include "cli/agent/OpencodeRead.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

// What one run found, in time order, kept in the readers' compact form and
// made into Events one at a time: a backfill finds a hundred thousand events,
// and holding them all as Events would take several times the memory, every
// page of it new to the process.
class OpencodeFound {
 public:
  OpencodeFound() = default;
  // The order points into the finds: moved, never copied.
  OpencodeFound(OpencodeFound&&) = default;
  OpencodeFound& operator=(OpencodeFound&&) = default;
  OpencodeFound(const OpencodeFound&) = delete;
  OpencodeFound& operator=(const OpencodeFound&) = delete;

  size_t size() const { return order_.size(); }
  // The i-th event, written over `*event` (whose strings keep their room).
  void fill(size_t i, store::Event* event) const;
  // All of them at once.
  std::vector<store::Event> events() const;

 private:
  friend bool readOpencodeDB(const std::string&, const OpencodeCutoffs&, OpencodeFound*,
                             OpencodeCutoffs*, std::string*);
  OpencodeFinds finds_;
  std::vector<const OpencodeRaw*> order_;
};

// The events created after the saved cutoffs (after 0 with `all`) and the new
// cutoffs. No database: no events, cutoffs 0, no error. A database with
// neither schema, or with rows that cannot be read, is an error.
bool SyncOpencode(bool all, OpencodeFound* found, OpencodeCutoffs* next, std::string* err);

// The same against an explicit database and cutoffs.
bool readOpencodeDB(const std::string& dbPath, const OpencodeCutoffs& after, OpencodeFound* found,
                    OpencodeCutoffs* next, std::string* err);

}  // namespace cli::agent
