#include "server/Export.hpp"

#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/Text.hpp"

namespace server {
namespace {

// Letters, digits, '-', '_' and '.' of a name, for a file name in a header.
std::string fileNamePart(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    out += plain ? c : '_';
  }
  return out.substr(0, 60);
}

}  // namespace

bool parseExportFormat(const std::string& text, ExportFormat* format) {
  if (text == "csv")
    *format = ExportFormat::csv;
  else if (text == "json")
    *format = ExportFormat::json;
  else
    return false;
  return true;
}

std::vector<ExportRow> exportRows(const Report& report, const std::string& project) {
  // Cells differ by agent too, which an export does not split by.
  using Key = std::tuple<size_t, std::string, std::string, std::string, std::string>;
  std::map<Key, int64_t> sums;
  for (const counting::Cell& c : report.cells) {
    const counting::Label& l = report.labels[c.label];
    if (!project.empty() && l.project != project) continue;
    sums[{c.day, l.project, l.branch, l.app, l.tool}] += c.seconds;
  }
  std::vector<ExportRow> rows;
  rows.reserve(sums.size());
  for (const auto& [key, secs] : sums) {
    const auto& [day, p, branch, app, tool] = key;
    rows.push_back({report.days[day].day.date, p, branch, app, tool, secs});
  }
  return rows;
}

ExportFile exportFile(const Report& report, ExportFormat format, const std::string& zone,
                      const std::string& project) {
  const std::vector<ExportRow> rows = exportRows(report, project);
  const std::string from = report.days.empty() ? "" : report.days.front().day.date;
  const std::string to = report.days.empty() ? "" : report.days.back().day.date;
  ExportFile f;
  f.fileName = "vanto-" + from + (to == from ? "" : "-" + to) +
               (project.empty() ? "" : "-" + fileNamePart(project)) +
               (format == ExportFormat::csv ? ".csv" : ".json");
  if (format == ExportFormat::csv) {
    f.contentType = "text/csv; charset=utf-8";
    f.body = "date,project,branch,app,tool,seconds\n";
    for (const ExportRow& r : rows)
      f.body += r.date + "," + common::csvField(r.project) + "," + common::csvField(r.branch) +
                "," + common::csvField(r.app) + "," + common::csvField(r.tool) + "," +
                std::to_string(r.seconds) + "\n";
    return f;
  }
  f.contentType = "application/json";
  nlohmann::json j = {{"from", from}, {"to", to}, {"time_zone", zone}};
  if (!project.empty()) j["project"] = project;
  nlohmann::json days = nlohmann::json::array(), list = nlohmann::json::array();
  std::vector<counting::DaySeconds> perDay(report.days.size());
  for (const counting::Cell& c : report.cells) {
    const counting::Label& l = report.labels[c.label];
    if (!project.empty() && l.project != project) continue;
    perDay[c.day].all += c.seconds;
    if (!l.project.empty()) perDay[c.day].work += c.seconds;
  }
  int64_t work = 0, all = 0;
  for (size_t i = 0; i < report.days.size(); ++i) {
    days.push_back({{"date", report.days[i].day.date},
                    {"work_seconds", perDay[i].work},
                    {"all_seconds", perDay[i].all}});
    work += perDay[i].work;
    all += perDay[i].all;
  }
  for (const ExportRow& r : rows)
    list.push_back({{"date", r.date},
                    {"project", r.project},
                    {"branch", r.branch},
                    {"app", r.app},
                    {"tool", r.tool},
                    {"seconds", r.seconds}});
  j["work_seconds"] = work;
  j["all_seconds"] = all;
  j["days"] = std::move(days);
  j["rows"] = std::move(list);
  f.body = j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return f;
}

}  // namespace server
