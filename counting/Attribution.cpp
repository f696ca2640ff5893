#include "counting/Attribution.hpp"

#include <algorithm>
#include <cmath>

namespace counting {

Attribution::Attribution(std::vector<DayWindow> days, double now, bool blocks)
    : days_(std::move(days)), now_(now), keepBlocks_(blocks) {
  out_.days.resize(days_.size());
  perDay_.resize(days_.size());
}

uint32_t Attribution::intern(std::string_view project, std::string_view branch,
                             std::string_view app, std::string_view tool, std::string_view agent) {
  key_.clear();
  for (std::string_view part : {project, branch, app, tool, agent}) {
    key_.append(part);
    key_.push_back('\0');
  }
  auto [it, added] = ids_.try_emplace(key_, static_cast<uint32_t>(out_.labels.size()));
  if (added)
    out_.labels.push_back({std::string(project), std::string(branch), std::string(app),
                           std::string(tool), std::string(agent)});
  return it->second;
}

uint32_t Attribution::stuckTo(uint32_t label) {
  // Copies: interning may move the labels.
  Label work = out_.labels[workLabel_], own = out_.labels[label];
  return intern(work.project, work.branch, own.app, own.tool, own.agent);
}

void Attribution::add(const RowFacts& row) {
  if (!row.counted) return;
  const double start = std::floor(row.time);
  if (waiting_) {
    double length = 0;
    if (pendingMs_ > 0) {
      length = static_cast<double>(pendingMs_) / 1000.0;
    } else {
      length = bridgedLength(Seconds(start - pendingStart_), pendingTool_, Seconds(kIdleTimeout))
                   .count();
    }
    span(pendingStart_, length, pendingWork_, pendingLabel_);
  }
  if (anyRow_) {
    const Label& l = out_.labels[lastRow_];
    if (l.project != row.project || l.branch != row.branch || l.app != row.app ||
        l.tool != row.tool || l.agent != row.agent)
      lastRow_ = intern(row.project, row.branch, row.app, row.tool, row.agent);
  } else {
    lastRow_ = intern(row.project, row.branch, row.app, row.tool, row.agent);
    anyRow_ = true;
  }
  waiting_ = true;
  pendingStart_ = start;
  pendingMs_ = row.durationMs;
  pendingTool_ = !row.tool.empty();
  pendingWork_ = !row.project.empty();
  pendingLabel_ = lastRow_;
}

void Attribution::span(double start, double length, bool work, uint32_t label) {
  double end = std::max(std::min(start + length, now_), start);
  if (open_) {
    if (start < last_.end) {
      if (end <= last_.end) return;  // covered by what is already counted
      start = last_.end;
    }
    if (work == last_.work && start <= last_.end) {
      if (end > start) {
        Piece& p = last_.pieces.back();
        if (p.label == label && p.end == start)
          p.end = end;
        else
          last_.pieces.push_back({start, end, label});
      }
      last_.end = std::max(last_.end, end);
      return;
    }
    close(last_);
  }
  last_.start = start;
  last_.end = end;
  last_.work = work;
  last_.pieces.clear();
  last_.pieces.push_back({start, end, label});
  open_ = true;
}

void Attribution::close(Span& s) {
  if (s.work) {
    workSeen_ = true;
    workEnd_ = s.end;
    workLabel_ = s.pieces.back().label;
  } else if (workSeen_ && Seconds(s.start - workEnd_) <= kIdleTimeout) {
    s.work = true;
    workEnd_ = s.end;
    for (Piece& p : s.pieces) p.label = stuckTo(p.label);
  }
  // Merged spans never overlap and start in order, so a day that ended
  // before this span began gets nothing from any span after it either.
  while (firstDay_ < days_.size() && static_cast<double>(days_[firstDay_].end) <= s.start)
    ++firstDay_;
  for (size_t i = firstDay_; i < days_.size() && static_cast<double>(days_[i].start) < s.end; ++i) {
    // Truncated per span and day, as the tray counts its day.
    auto secs = static_cast<int64_t>(std::min(static_cast<double>(days_[i].end), s.end) -
                                     std::max(static_cast<double>(days_[i].start), s.start));
    if (secs <= 0) continue;
    out_.days[i].all += secs;
    if (s.work) out_.days[i].work += secs;
    share(i, s, secs);
  }
  if (!keepBlocks_ || days_.empty()) return;
  const double from = static_cast<double>(days_.front().start);
  const double to = static_cast<double>(days_.back().end);
  for (const Piece& p : s.pieces) {
    double a = std::max(p.start, from), b = std::min(p.end, to);
    if (b <= a) continue;
    if (!out_.blocks.empty()) {
      Block& prev = out_.blocks.back();
      if (prev.label == p.label && prev.work == s.work && prev.end == a) {
        prev.end = b;
        continue;
      }
    }
    out_.blocks.push_back({a, b, p.label, s.work});
  }
}

// The day's whole seconds of `s` go to its pieces in proportion to their
// time in the day; the seconds the truncation left over go to the pieces
// with the largest remainders, so that the shares add up to the day's count.
void Attribution::share(size_t day, const Span& s, int64_t secs) {
  const double a = std::max(static_cast<double>(days_[day].start), s.start);
  const double b = std::min(static_cast<double>(days_[day].end), s.end);
  auto& cells = perDay_[day];
  if (s.pieces.size() == 1) {
    cells[s.pieces.front().label] += secs;
    return;
  }
  shares_.assign(s.pieces.size(), 0);
  int64_t given = 0;
  for (size_t k = 0; k < s.pieces.size(); ++k) {
    double overlap = std::min(b, s.pieces[k].end) - std::max(a, s.pieces[k].start);
    if (overlap <= 0) continue;
    auto whole = static_cast<int64_t>(overlap);
    shares_[k] = overlap - static_cast<double>(whole);
    if (whole > 0) cells[s.pieces[k].label] += whole;
    given += whole;
  }
  for (int64_t left = secs - given; left > 0; --left) {
    size_t best = 0;
    for (size_t k = 1; k < shares_.size(); ++k)
      if (shares_[k] > shares_[best]) best = k;
    if (shares_[best] <= 0) break;
    cells[s.pieces[best].label] += 1;
    shares_[best] = 0;
  }
}

Attributed Attribution::finish() {
  if (waiting_) {
    double length = pendingMs_ > 0 ? static_cast<double>(pendingMs_) / 1000.0 : 0;
    span(pendingStart_, length, pendingWork_, pendingLabel_);
    waiting_ = false;
  }
  if (open_) close(last_);
  open_ = false;
  for (size_t d = 0; d < perDay_.size(); ++d) {
    size_t first = out_.cells.size();
    for (const auto& [label, secs] : perDay_[d])
      if (secs > 0) out_.cells.push_back({d, label, secs});
    std::sort(out_.cells.begin() + static_cast<std::ptrdiff_t>(first), out_.cells.end(),
              [](const Cell& x, const Cell& y) { return x.label < y.label; });
  }
  return std::move(out_);
}

}  // namespace counting
