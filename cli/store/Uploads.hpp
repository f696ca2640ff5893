#pragma once
// The upload queue as the CLI sees it: rows with `synced` = 0 wait, and the
// server's verdict moves them to 1 (delivered) or 2 (refused). The app drains
// the same table by the same marks, so either program may send a row.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace cli::store {

class DB;

// One waiting row, with NULL columns read as 0, false or empty text.
struct Pending {
  int64_t ID = 0;
  int64_t TS = 0;  // Unix seconds
  int64_t DurationMS = 0;
  bool Counted = false;      // `counted` = 1
  bool AgentActive = false;  // `agent_active` = 1
  std::string App;
  std::string AppID;
  std::string Title;
  std::string Tool;
  std::string Project;  // the folder the row was recorded in
  std::string ProjectName;
  std::string Repo;
  std::string Branch;
  std::string Site;
  std::string SiteURL;
};

// Up to `limit` waiting rows other than `excludeID`, in ascending id order.
bool PendingUploads(DB& db, int64_t excludeID, int limit, std::vector<Pending>* out,
                    std::string* err);

// Marks every id of `ids` delivered (1), or refused (2) when it is in
// `rejected`, in one transaction; the first failure rolls all of it back.
bool MarkUploaded(DB& db, const std::vector<int64_t>& ids, const std::set<int64_t>& rejected,
                  std::string* err);

// Rows waiting for upload; -1 (with `err`) when the count fails.
int64_t PendingCount(DB& db, std::string* err);

}  // namespace cli::store
