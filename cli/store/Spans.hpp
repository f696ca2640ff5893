#pragma once
// Today's work from heartbeat rows, the CLI's way: counted rows become time
// spans, touching spans of one project merge, short unattributed stretches of
// real work inherit the project before them, and each project gets the part of
// its spans inside the window. The app counts with its own merge and sticky
// rules; the skeleton (spans from rows, the idle bridge, clipping) and the
// constants are the counting library's, shared by both.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/store/Project.hpp"
#include "counting/Spans.hpp"

namespace cli::store {

class DB;

// Nanosecond wall-clock time; rows store whole Unix seconds.
using Time = std::chrono::system_clock::time_point;

// One heartbeat row as read back for counting. Text columns read as "" when NULL.
struct Heartbeat {
  Time TS;
  bool Active = false;
  int64_t IdleSecs = 0;
  std::string App, AppID, Title, Tool;
  std::string Project;     // the folder
  int64_t DurationMS = 0;  // 0 when NULL
  bool Counted = false;
  bool AgentActive = false;
  std::string Branch, ProjectName, Repo;
};

// A stretch of counted time. Start <= End.
struct Span {
  Time Start, End;
  std::string App, AppID, Title, Tool, Project, Branch, ProjectName, Repo;
  bool AgentActive = false;
  bool Counted = true;
  std::string Site;        // never loaded by the CLI's read: always empty
  bool Bridged = false;    // the length came from the gap to the next row
  bool Inherited = false;  // the project came from the span before (sticky rule)
};

// One project's share of a window.
struct ProjectStat {
  std::string Name;
  std::string Path;  // the project root
  std::string Branch;
  int64_t Secs = 0;
};

// Without a recorded duration, the gap to the next row bridges up to
// kIdleTimeout (or up to kToolGapCap when the row names a tool).
using counting::kIdleTimeout;
using counting::kToolGapCap;

// Rows with ts >= since, oldest first. False (with `err`) when the query fails.
bool HeartbeatsFrom(DB& db, Time since, std::vector<Heartbeat>* out, std::string* err);

// Counted rows to merged spans, none ending after `now`. A timeout <= 0 means
// kIdleTimeout. Taken by value, like StickyProject: move the rows in when
// they are not needed afterwards.
std::vector<Span> CountSpans(std::vector<Heartbeat> heartbeats, std::chrono::seconds timeout,
                             Time now);

// The spans sorted by start, those without a project taking the one before
// them when they are work (coding, ai coding, designing, communicating) and
// start within `timeout` of the last attributed span's end. Taken by value: a
// caller's list is left as it was, a moved-in one is reused.
std::vector<Span> StickyProject(std::vector<Span> spans, std::chrono::seconds timeout);

struct ProjectShares {
  std::vector<ProjectStat> stats;  // in order of first appearance
  int64_t unattributed = 0;        // seconds of work without a project
};

// Each project's seconds inside [start, end]; browsing never counts.
ProjectShares Projects(const std::vector<Span>& spans, Time start, Time end);

// The span's stored project, else its folder's (detection, then folder name).
ProjectInfo spanProject(const Span& span);
// What merges spans: the lower-cased project name, else the lower-cased folder.
std::string projectKey(const Span& span);
std::string projectKey(const std::string& projectName, const std::string& folder);
// Whole seconds of [span.Start, span.End] inside [start, end]; 0 when none.
int64_t overlapSecs(Time start, Time end, const Span& span);

}  // namespace cli::store
