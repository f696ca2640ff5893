#pragma once
// What the dashboard shows for a run of days: the work time of each day (the
// same count as today's totals), and where the time went: projects with
// their branches, applications, tools, and time with an AI agent at work.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "counting/Attribution.hpp"
#include "server/Storage.hpp"
#include "server/Today.hpp"

namespace server {

struct Share {
  std::string name;
  int64_t seconds = 0;
  std::vector<Share> parts;  // branches of a project, projects of an agent; most time first
};

struct DayTotal {
  Day day;
  int64_t workSeconds = 0;
  int64_t allSeconds = 0;
};

// What an agent's own events tell of its work on one project. The CLI
// uploads one row per prompt (no title) and one per edited file (the path as
// title); rows the app recorded from a window only say that an agent was at work.
struct AgentWork {
  std::string agent;    // the tool: claude, opencode...
  std::string project;  // "" when the events named none
  int64_t seconds = 0;  // time with the agent at work on the project
  int64_t prompts = 0;
  int64_t edits = 0;  // file edits, a file edited twice counting twice
  // Each path (from the project's root when inside it) with its edits; most first.
  std::vector<std::pair<std::string, int64_t>> files;
};

struct Report {
  int64_t workSeconds = 0;  // the sum of the days' work
  int64_t allSeconds = 0;
  std::vector<DayTotal> days;
  std::vector<Share> projects;  // a site stands for the project of a row that names none
  std::vector<Share> apps;
  std::vector<Share> tools;
  std::vector<Share> agents;         // by tool (else application), with projects
  std::vector<AgentWork> agentWork;  // by agent and project; most time, then most events first
  // Every counted second by day (an index into `days`), project, branch,
  // application and tool: what the shares above add up and exports list.
  std::vector<counting::Label> labels;
  std::vector<counting::Cell> cells;
  // The counted stretches of the days, for a timeline; only when asked for.
  std::vector<counting::Block> blocks;
  // When each agent's own event (a prompt, an edited file) happened.
  std::vector<double> agentEvents;
};

struct ReportOptions {
  bool timeline = false;  // fill `blocks` and `agentEvents`
};

// Reads the rows once, calling the visitor for each; false when they could not be read.
using RowScan = std::function<bool(const RowVisitor&)>;

// The report of `days` from one scan of the rows from days.front().start -
// kLookBack to days.back().end, oldest first (as the store reads them). It
// keeps what the page shows (names, days, edited files), never the rows, so a
// year of rows costs one pass. None when the scan fails.
// Shares are the whole seconds of the days' totals (counting::Attribution):
// overlaps once, a row without a duration reaching to the next one, and
// unattributed time right after project work counting as that project.
std::optional<Report> buildReport(const RowScan& scan, const std::vector<Day>& days,
                                  const ReportOptions& options = {});
// The part of `report` that is `project`'s: its days' time, its branches,
// applications and tools, its agents and what they did.
Report onlyProject(const Report& report, const std::string& project);

// The same over rows held in memory, in any order.
Report buildReport(const std::vector<StoredRow>& rows, const std::vector<Day>& days,
                   const ReportOptions& options = {});

}  // namespace server
