#pragma once
// Who the counted seconds of a run of days belong to: every second the tray
// counts, split by day, project, branch, application, tool and agent, so that
// a report, an export and a timeline always add up to the day's total. The
// day's total is the tray's: rows become spans (a row without a duration
// bridges to the next one), touching spans of the same kind (work or not)
// merge, unattributed time right after work sticks to it, and each merged
// span's part inside a day is truncated to whole seconds. Those whole seconds
// are then shared out to the rows the span was made of (largest remainder),
// and time that stuck to work goes to the project worked on just before.
// One pass over rows oldest first; only the span being merged is held.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counting/Spans.hpp"

namespace counting {

// One local day, [start, end) in Unix seconds.
struct DayWindow {
  int64_t start = 0;
  int64_t end = 0;
};

// What a row says, as far as counting goes. The texts are only read during add().
struct RowFacts {
  double time = 0;         // Unix seconds
  int64_t durationMs = 0;  // 0 when none was recorded
  bool counted = false;
  std::string_view project;  // the project's name, else a tracked site's; "" for neither
  std::string_view branch, app, tool;
  std::string_view agent;  // the agent at work, "" when none
};

// The names of one share of time. Time that stuck to work carries the
// project and branch it stuck to, and its own application and tool.
struct Label {
  std::string project, branch, app, tool, agent;
};

struct DaySeconds {
  int64_t work = 0;  // with a project (or a site), and what stuck to it
  int64_t all = 0;   // every counted second
};

// Whole seconds of one day under one label; a day's cells add up to its `all`,
// and its cells with a project to its `work`.
struct Cell {
  size_t day = 0;
  uint32_t label = 0;
  int64_t seconds = 0;
};

// A stretch of counted time for a timeline, inside the days. (Not counting's
// Span: that one says only whether a stretch is work, this one whose it is.)
struct Block {
  double start = 0, end = 0;
  uint32_t label = 0;
  bool work = false;
};

struct Attributed {
  std::vector<Label> labels;
  std::vector<DaySeconds> days;  // in the order of the days
  std::vector<Cell> cells;       // by day, then label
  std::vector<Block> blocks;     // only when asked for; in time order
};

class Attribution {
 public:
  // `days` in order, none overlapping. Spans never run past `now` (the end of
  // the last day for days that are over). `blocks` keeps a timeline.
  Attribution(std::vector<DayWindow> days, double now, bool blocks = false);

  // Rows oldest first, from kIdleTimeout before the first day on.
  void add(const RowFacts& row);
  Attributed finish();

 private:
  struct Piece {
    double start = 0, end = 0;
    uint32_t label = 0;
  };
  struct Span {
    double start = 0, end = 0;
    bool work = false;
    std::vector<Piece> pieces;  // tiling [start, end)
  };

  uint32_t intern(std::string_view project, std::string_view branch, std::string_view app,
                  std::string_view tool, std::string_view agent);
  uint32_t stuckTo(uint32_t label);
  void span(double start, double length, bool work, uint32_t label);
  void close(Span& s);
  void share(size_t day, const Span& s, int64_t secs);

  std::vector<DayWindow> days_;
  double now_;
  bool keepBlocks_;
  Attributed out_;
  std::unordered_map<std::string, uint32_t> ids_;
  std::string key_;       // reused to look labels up
  uint32_t lastRow_ = 0;  // rows mostly name what the row before named
  bool anyRow_ = false;
  // The row waiting for the next counted row, which decides its bridge.
  bool waiting_ = false;
  double pendingStart_ = 0;
  int64_t pendingMs_ = 0;
  bool pendingTool_ = false, pendingWork_ = false;
  uint32_t pendingLabel_ = 0;
  bool open_ = false;
  Span last_;
  bool workSeen_ = false;
  double workEnd_ = 0;
  uint32_t workLabel_ = 0;  // the label of the last second of work
  size_t firstDay_ = 0;
  std::vector<std::unordered_map<uint32_t, int64_t>> perDay_;
  std::vector<double> shares_;  // scratch for share()
};

}  // namespace counting
