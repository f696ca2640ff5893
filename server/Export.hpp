#pragma once
// The rows an export of the dashboard holds: one per day, project, branch,
// application and tool, with whole seconds, so that a script (an invoice, a
// spreadsheet) reads numbers and ISO dates and parses no text. The rows add
// up to the days' totals on the page they came from.

#include <cstdint>
#include <string>
#include <vector>

#include "server/Report.hpp"

namespace server {

struct ExportRow {
  std::string date;                        // YYYY-MM-DD, a local day of the account's time zone
  std::string project, branch, app, tool;  // "" where the time named none
  int64_t seconds = 0;
};

enum class ExportFormat { csv, json };

// "csv" or "json"; false for anything else.
bool parseExportFormat(const std::string& text, ExportFormat* format);

// The report's time by day, project, branch, application and tool, in that
// order; only `project`'s when it is not empty.
std::vector<ExportRow> exportRows(const Report& report, const std::string& project = "");

struct ExportFile {
  std::string body;
  std::string contentType;
  std::string fileName;  // vanto-FROM-TO[-project].csv, safe in a header
};

// The whole export: CSV with a header line (RFC 4180 quoting), or a JSON
// object with the range, the zone, each day's totals and the rows.
ExportFile exportFile(const Report& report, ExportFormat format, const std::string& zone,
                      const std::string& project = "");

}  // namespace server
