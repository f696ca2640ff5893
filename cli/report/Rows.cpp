#include "cli/report/Rows.hpp"

#include <algorithm>

#include "cli/store/DB.hpp"

namespace cli::report {
namespace {

std::string_view text(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col)))
           : std::string_view();
}

// The shell hook's rows carry the agent flag too, but a shell is no agent.
constexpr std::string_view kShell = "shell";

}  // namespace

bool readAttributed(store::DB& db, const std::vector<common::LocalDay>& days, double now,
                    counting::Attributed* out, std::string* err) {
  std::vector<counting::DayWindow> windows;
  for (const common::LocalDay& d : days) windows.push_back({d.start, d.end});
  if (windows.empty()) {
    *out = {};
    return true;
  }
  const double until = std::min(now, static_cast<double>(windows.back().end));
  counting::Attribution attribution(windows, until);
  common::Stmt q(db.conn(),
                 "SELECT ts, duration_ms, counted, project_name, site, tool, app, branch,"
                 " agent_active FROM heartbeat WHERE ts >= ? AND ts < ? ORDER BY ts");
  if (!q.ok()) {
    *err = q.error();
    return false;
  }
  q.bind(1, static_cast<int64_t>(windows.front().start -
                                 std::chrono::seconds(counting::kIdleTimeout).count()))
      .bind(2, windows.back().end);
  int rc = 0;
  while ((rc = q.step()) == SQLITE_ROW) {
    sqlite3_stmt* st = q.get();
    counting::RowFacts f;
    f.time = static_cast<double>(sqlite3_column_int64(st, 0));
    f.durationMs = sqlite3_column_int64(st, 1);
    f.counted = sqlite3_column_int64(st, 2) == 1;
    std::string_view project = text(st, 3), site = text(st, 4);
    // A site stands for the project of a row that names none, as on the dashboard.
    f.project = project.empty() ? site : project;
    f.branch = project.empty() ? std::string_view() : text(st, 7);
    f.tool = text(st, 5);
    f.app = text(st, 6);
    if (sqlite3_column_int64(st, 8) == 1 && f.tool != kShell)
      f.agent = f.tool.empty() ? f.app : f.tool;
    attribution.add(f);
  }
  if (rc != SQLITE_DONE) {
    *err = db.conn().errmsg();
    return false;
  }
  *out = attribution.finish();
  return true;
}

}  // namespace cli::report
