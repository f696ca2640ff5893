#pragma once
// How heartbeat rows become counted time, the rules the app's tray, the CLI's
// `today` and the server's dashboard share: the idle bridge, the gap a tool
// may leave, spans that never count a second twice, and time that sticks to
// the work before it. Nothing here reads a database or a clock; the callers
// bring the rows and "now".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace counting {

// Fractional seconds, the unit the app's and the server's rows are counted in.
using Seconds = std::chrono::duration<double>;

// A row stops counting as "present" this long after the last input, and a
// recorded gap this long or longer is never bridged.
inline constexpr std::chrono::seconds kIdleTimeout{900};
// A row that names a tool bridges less than this to the next row: tools are
// sampled often, so a longer silence means the tool was left.
inline constexpr std::chrono::seconds kToolGapCap{120};

// The idle bridge: how long a row without a recorded duration lasts, given
// the gap to the next counted row. It lasts until that row when the gap is
// shorter than the cap (kToolGapCap after a row naming a tool, else
// `timeout`), and not at all otherwise: a longer silence means the user left.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> bridgedLength(
    std::chrono::duration<Rep, Period> gap, bool namesTool,
    std::chrono::duration<Rep, Period> timeout) {
  using D = std::chrono::duration<Rep, Period>;
  const D cap = namesTool ? D(kToolGapCap) : timeout;
  return gap > D::zero() && gap < cap ? gap : D::zero();
}

// One heartbeat row as read for counting.
struct Row {
  int64_t ts = 0;
  std::optional<int64_t> durationMS;  // none when the column is NULL
  bool counted = false;
  bool work = false;  // project_name non-empty, or else site non-empty
  std::string site;
  std::string tool;  // "" when NULL
};

// A stretch of time in Unix seconds. `bridged` is true when its length came
// from the gap to the next row rather than from a recorded duration.
struct Span {
  double start = 0;
  double end = 0;
  bool counted = false;
  bool bridged = false;
  bool work = false;
};

// Counted rows as spans, clipped at `now` and merged so no second is counted
// twice; neighbouring spans merge when their `work` flags agree.
//
// The CLI (cli/store/Spans) makes spans by the same steps but merges
// neighbours of one project rather than of one `work` flag: it reports each
// project's share, where the tray and the dashboard only need work or not.
// Its key needs Unicode lower-casing, so that loop stays beside the CLI's
// project detection and takes only the bridge and the constants from here.
std::vector<Span> countSpans(std::vector<Row> rows, Seconds timeout, double now);

// Non-work spans starting at most `timeout` after the end of work (or of a
// span that became work this way) become work. The tray and the dashboard
// count any time right after work as that work; the CLI's sticky rule is
// narrower (see inheritsProject).
std::vector<Span> stickyWork(std::vector<Span> spans, Seconds timeout);

// The CLI's rules by a span's category ("coding", "browsing", ...): only
// these kinds of activity inherit the project before them, and browsing
// never counts. The CLI shares time out to projects, and a page read between
// two stretches of coding is neither the project's time nor a break in it;
// the tray counts all time after work alike, since it names no project.
bool inheritsProject(std::string_view category);
bool countsAsWork(std::string_view category);

}  // namespace counting
