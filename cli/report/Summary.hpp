#pragma once
// What `vanto-cli report --by KEY` lists: the work time of its days (what the
// tray counts) by project with its branches, by branch, application, tool or
// day, or the time an agent was at work, most time first (days in order).

#include <cstdint>
#include <string>
#include <vector>

#include "common/Calendar.hpp"
#include "counting/Attribution.hpp"

namespace cli::report {

enum class By { project, branch, app, tool, agent, day };

// "project", "branch", ...; false for anything else.
bool parseBy(const std::string& text, By* by);
const char* byName(By by);

struct Line {
  std::string name;     // "" where the time named none (shown as "(no branch)" and the like)
  std::string project;  // --by branch: the branch's project
  int64_t seconds = 0;
  std::vector<Line> parts;  // --by project: its branches
};

struct Summary {
  By by = By::project;
  std::vector<common::LocalDay> days;
  std::vector<Line> lines;
  int64_t total = 0;  // the lines' seconds added up: the tray's total (agents: their time)
};

Summary summarize(const counting::Attributed& a, const std::vector<common::LocalDay>& days, By by);

}  // namespace cli::report
