#include "counting/Spans.hpp"

#include <algorithm>

namespace counting {

std::vector<Span> countSpans(std::vector<Row> rows, Seconds timeout, double now) {
  std::erase_if(rows, [](const Row& r) { return !r.counted; });
  auto byTs = [](const Row& a, const Row& b) { return a.ts < b.ts; };
  // Rows read from the database come ordered by ts; sorting again would only cost a buffer.
  if (!std::is_sorted(rows.begin(), rows.end(), byTs))
    std::stable_sort(rows.begin(), rows.end(), byTs);

  std::vector<Span> spans;
  spans.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    double recorded = row.durationMS ? static_cast<double>(*row.durationMS) / 1000.0 : 0;
    double length = 0;
    if (row.durationMS && *row.durationMS > 0) {
      length = recorded;
    } else if (i + 1 < rows.size()) {
      Seconds gap(static_cast<double>(rows[i + 1].ts - row.ts));
      length = bridgedLength(gap, !row.tool.empty(), timeout).count();
    }
    Span s;
    s.start = static_cast<double>(row.ts);
    s.end = std::max(std::min(s.start + length, now), s.start);
    s.counted = true;
    s.bridged = length > recorded;
    s.work = row.work;
    spans.push_back(s);
  }

  std::vector<Span> merged;
  merged.reserve(spans.size());
  for (Span s : spans) {
    if (!merged.empty()) {
      Span& last = merged.back();
      if (s.start < last.end) {
        if (s.end <= last.end) continue;  // covered by what is already counted
        s.start = last.end;
        s.bridged = s.bridged || last.bridged;
      }
      if (s.work == last.work && s.start <= last.end) {
        last.end = std::max(last.end, s.end);
        last.bridged = last.bridged || s.bridged;
        continue;
      }
    }
    merged.push_back(s);
  }
  return merged;
}

std::vector<Span> stickyWork(std::vector<Span> spans, Seconds timeout) {
  std::optional<double> workEnd;
  for (Span& s : spans) {
    if (s.work) {
      workEnd = s.end;
    } else if (workEnd && s.start - *workEnd <= timeout.count()) {
      s.work = true;
      workEnd = s.end;
    }
  }
  return spans;
}

bool inheritsProject(std::string_view category) {
  return category == "coding" || category == "ai coding" || category == "designing" ||
         category == "communicating";
}

bool countsAsWork(std::string_view category) {
  return category != "browsing" && category != "web work";
}

}  // namespace counting
