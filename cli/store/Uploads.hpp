#pragma once
// The upload queue as the CLI sees it: rows with `synced` = 0 wait, and the
// server's verdict moves them to 1 (delivered) or 2 (refused). The app drains
// the same table by the same marks, so either program may send a row.

#include <cstdint>
#include <functional>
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

// The batch a CLI upload may send: up to `limit` waiting rows in id order,
// never the interval the app is still extending.
//
// The app extends only its newest row (the newest with `source` NULL: it
// inserts a row only after closing the one before), and only while it runs.
// The rows and that newest id are read in one snapshot; `appRunning` (is
// daemon.lock held?) is asked only after the read, since an app started
// before the answer may have opened its row before the snapshot. While the
// app runs, its newest row stays for the app's own engine. When it does not,
// the row is final, but the snapshot may predate the app's last write of it
// (a quit closes the interval, then frees the lock), so it is read again;
// a later start of the app opens a new row and never touches this one.
bool UploadBatch(DB& db, int limit, const std::function<bool()>& appRunning,
                 std::vector<Pending>* out, std::string* err);

// Marks every id of `ids` delivered (1), or refused (2) when it is in
// `rejected`, in one transaction; the first failure rolls all of it back.
bool MarkUploaded(DB& db, const std::vector<int64_t>& ids, const std::set<int64_t>& rejected,
                  std::string* err);

// Rows waiting for upload; -1 (with `err`) when the count fails.
int64_t PendingCount(DB& db, std::string* err);

}  // namespace cli::store
