#include "cli/store/Spans.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <map>

#include "cli/store/Category.hpp"
#include "cli/store/DB.hpp"

namespace cli::store {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Unicode simple lower case, so that "Été" and "été" name one project; bytes
// that are not UTF-8 are kept as they are.
std::string lowerText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

bool inheritsProject(const Span& span) {
  return counting::inheritsProject(Category(span));
}

bool countsAsWork(const Span& span) {
  return counting::countsAsWork(Category(span));
}

// Takes the row's texts: each row becomes at most one span.
Span spanOf(Heartbeat& h, Time start, Time end, bool bridged) {
  Span s;
  s.Start = start;
  s.End = end;
  s.App = std::move(h.App);
  s.AppID = std::move(h.AppID);
  s.Title = std::move(h.Title);
  s.Tool = std::move(h.Tool);
  s.Project = std::move(h.Project);
  s.Branch = std::move(h.Branch);
  s.ProjectName = std::move(h.ProjectName);
  s.Repo = std::move(h.Repo);
  s.AgentActive = h.AgentActive;
  s.Bridged = bridged;
  return s;
}

}  // namespace

bool HeartbeatsFrom(DB& db, Time since, std::vector<Heartbeat>* out, std::string* err) {
  out->clear();
  const int64_t sinceSecs = std::chrono::floor<seconds>(since.time_since_epoch()).count();
  {
    // Room for every row up front (the index answers this alone): growing the
    // list row by row would copy a day of rows several times over.
    common::Stmt count(db.conn(), "SELECT count(*) FROM heartbeat WHERE ts >= ?");
    if (count.ok() && count.bind(1, sinceSecs).step() == SQLITE_ROW)
      out->reserve(static_cast<size_t>(count.int64(0)));
  }
  common::Stmt q(
      db.conn(),
      "SELECT ts, active, idle_seconds, app, app_id, title, tool, project, duration_ms,\n"
      "\t\t          counted, agent_active, branch, project_name, repo\n"
      "\t\t   FROM heartbeat WHERE ts >= ? ORDER BY ts ASC");
  if (!q.ok()) {
    if (err) *err = q.error();
    return false;
  }
  q.bind(1, sinceSecs);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    Heartbeat h;
    h.TS = Time(seconds(q.int64(0)));
    h.Active = q.int64(1) == 1;
    h.IdleSecs = q.int64(2);
    h.App = q.text(3);
    h.AppID = q.text(4);
    h.Title = q.text(5);
    h.Tool = q.text(6);
    h.Project = q.text(7);
    h.DurationMS = q.int64(8);  // NULL reads as 0
    h.Counted = q.int64(9) == 1;
    h.AgentActive = q.int64(10) == 1;
    h.Branch = q.text(11);
    h.ProjectName = q.text(12);
    h.Repo = q.text(13);
    out->push_back(std::move(h));
  }
  if (rc != SQLITE_DONE) {
    if (err) *err = q.error();
    out->clear();
    return false;
  }
  return true;
}

std::vector<Span> CountSpans(std::vector<Heartbeat> heartbeats, seconds timeout, Time now) {
  if (timeout <= seconds(0)) timeout = kIdleTimeout;
  std::vector<Heartbeat*> rows;
  for (Heartbeat& h : heartbeats)
    if (h.Counted) rows.push_back(&h);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Heartbeat* a, const Heartbeat* b) { return a->TS < b->TS; });

  // One pass: each row's span is merged into the output as it is made, so
  // that a day of rows is held once, not twice.
  std::vector<Span> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    Heartbeat& h = *rows[i];
    Time::duration length{0};
    if (h.DurationMS > 0) {
      length = milliseconds(h.DurationMS);
    } else if (i + 1 < rows.size()) {
      // No recorded length: the row lasted until the next one, unless the gap
      // is long enough to mean the user was away.
      length =
          counting::bridgedLength(rows[i + 1]->TS - h.TS, !h.Tool.empty(), Time::duration(timeout));
    }
    Time start = h.TS;
    Time end = std::max(std::min(start + length, now), start);
    bool bridged = length > milliseconds(h.DurationMS);
    if (!out.empty()) {
      Span& last = out.back();
      if (start < last.End) {
        if (end <= last.End) continue;  // covered: never count time twice
        start = last.End;
        bridged = bridged || last.Bridged;
      }
      if (start <= last.End && projectKey(h.ProjectName, h.Project) == projectKey(last)) {
        last.End = std::max(last.End, end);
        last.Bridged = last.Bridged || bridged;
        continue;
      }
    }
    out.push_back(spanOf(h, start, end, bridged));
  }
  return out;
}

std::vector<Span> StickyProject(std::vector<Span> spans, seconds timeout) {
  std::vector<Span> out = std::move(spans);
  auto byStart = [](const Span& a, const Span& b) { return a.Start < b.Start; };
  // CountSpans' output is in order already; sorting it anyway would cost a
  // copy of the day.
  if (!std::is_sorted(out.begin(), out.end(), byStart))
    std::stable_sort(out.begin(), out.end(), byStart);
  bool haveCurrent = false;
  std::string curName, curRoot, curBranch;
  Time anchor;
  for (Span& s : out) {
    if (!s.Counted) continue;
    ProjectInfo p = spanProject(s);
    if (!p.Name.empty()) {
      if (s.ProjectName.empty()) {
        s.ProjectName = p.Name;
        s.Repo = p.Root;
      }
      if (s.Branch.empty()) s.Branch = p.Branch;
      haveCurrent = true;
      curName = p.Name;
      curRoot = p.Root;
      curBranch = s.Branch;
      anchor = s.End;
      continue;
    }
    // A span that does not inherit leaves the chain alone: browsing between
    // two stretches of coding does not break it.
    if (haveCurrent && s.Start - anchor <= Time::duration(timeout) && inheritsProject(s)) {
      s.ProjectName = curName;
      s.Repo = curRoot;
      s.Inherited = true;
      if (s.Branch.empty()) s.Branch = curBranch;
      anchor = s.End;
    }
  }
  return out;
}

ProjectShares Projects(const std::vector<Span>& spans, Time start, Time end) {
  ProjectShares shares;
  std::map<std::string, size_t> index;  // lower-cased name -> position in stats
  for (const Span& s : spans) {
    if (!s.Counted || !countsAsWork(s)) continue;
    int64_t secs = overlapSecs(start, end, s);
    if (secs <= 0) continue;
    ProjectInfo p = spanProject(s);
    if (p.Name.empty()) {
      shares.unattributed += secs;
      continue;
    }
    auto [it, added] = index.try_emplace(lowerText(p.Name), shares.stats.size());
    if (added) shares.stats.push_back({p.Name, p.Root, "", 0});
    ProjectStat& stat = shares.stats[it->second];
    stat.Secs += secs;
    if (!s.Branch.empty())
      stat.Branch = s.Branch;
    else if (!p.Branch.empty())
      stat.Branch = p.Branch;
  }
  return shares;
}

ProjectInfo spanProject(const Span& span) {
  if (!span.ProjectName.empty()) return {span.ProjectName, span.Repo, span.Branch};
  ProjectInfo p = DetectProject(span.Project);
  if (p.Name.empty()) p = FolderProject(span.Project);
  return p;
}

std::string projectKey(const Span& span) {
  return projectKey(span.ProjectName, span.Project);
}

std::string projectKey(const std::string& projectName, const std::string& folder) {
  return lowerText(projectName.empty() ? folder : projectName);
}

int64_t overlapSecs(Time start, Time end, const Span& span) {
  Time from = std::max(start, span.Start);
  Time to = std::min(end, span.End);
  if (to <= from) return 0;
  return std::chrono::duration_cast<seconds>(to - from).count();
}

}  // namespace cli::store
