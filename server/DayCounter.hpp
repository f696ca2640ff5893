#pragma once
// The work time of each of a run of days, by the app's span counting
// (counting/Spans: merging, sticky work, the part of each span inside the
// day), in one pass over the spans oldest first. Counting each day over all
// the rows gives the same totals, at the cost of days × rows; this holds only
// the span being merged and the days.

#include <optional>
#include <vector>

#include "server/Today.hpp"

namespace server {

class DayCounter {
 public:
  // `days` in order, none overlapping; kept by reference.
  explicit DayCounter(const std::vector<Day>& days);

  // The span of one counted row: `start` in whole seconds, `length` the
  // seconds it lasts (its recorded duration, or the gap it bridges to the
  // next row, or 0). Spans come in the order of their starts.
  void add(double start, double length, bool work);

  // The totals of each day, in the order of the days.
  std::vector<Totals> finish();

 private:
  struct Span {
    double start = 0, end = 0;
    bool work = false;
  };
  // A merged span is final: decide whether it sticks to the work before it
  // and share it out to its days.
  void close(Span s);

  const std::vector<Day>& days_;
  std::vector<Totals> totals_;
  double now_ = 0;  // spans stop at the end of the last day
  std::optional<Span> last_;
  std::optional<double> workEnd_;
  size_t firstDay_ = 0;  // days before it ended before the spans still to come
};

}  // namespace server
