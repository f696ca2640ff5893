#include "server/DayCounter.hpp"

#include <algorithm>
#include <cstdint>

#include "counting/Spans.hpp"

namespace server {

DayCounter::DayCounter(const std::vector<Day>& days) : days_(days), totals_(days.size()) {
  if (!days.empty()) now_ = static_cast<double>(days.back().end);
}

void DayCounter::add(double start, double length, bool work) {
  Span s{start, std::max(std::min(start + length, now_), start), work};
  if (last_) {
    Span& last = *last_;
    if (s.start < last.end) {
      if (s.end <= last.end) return;  // covered by what is already counted
      s.start = last.end;
    }
    if (s.work == last.work && s.start <= last.end) {
      last.end = std::max(last.end, s.end);
      return;
    }
    close(last);
  }
  last_ = s;
}

void DayCounter::close(Span s) {
  if (s.work) {
    workEnd_ = s.end;
  } else if (workEnd_ && counting::Seconds(s.start - *workEnd_) <= counting::kIdleTimeout) {
    s.work = true;
    workEnd_ = s.end;
  }
  // Merged spans never overlap and start in order, so a day that ended
  // before this span began gets nothing from any span after it either.
  while (firstDay_ < days_.size() && static_cast<double>(days_[firstDay_].end) <= s.start)
    ++firstDay_;
  for (size_t i = firstDay_; i < days_.size() && static_cast<double>(days_[i].start) < s.end; ++i) {
    // Truncated per span and day, as counting one day alone does.
    auto secs = static_cast<int64_t>(std::min(static_cast<double>(days_[i].end), s.end) -
                                     std::max(static_cast<double>(days_[i].start), s.start));
    if (secs <= 0) continue;
    totals_[i].allSeconds += secs;
    if (s.work) totals_[i].projectSeconds += secs;
  }
}

std::vector<Totals> DayCounter::finish() {
  if (last_) close(*last_);
  last_.reset();
  return std::move(totals_);
}

}  // namespace server
