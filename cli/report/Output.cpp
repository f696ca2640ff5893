#include "cli/report/Output.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>

#include "cli/store/Today.hpp"
#include "common/Text.hpp"

namespace cli::report {
namespace {

constexpr size_t kNameColumns = 42;
constexpr size_t kDurationColumns = 16;
constexpr int kBarEighths = 20 * 8;  // twenty cells, each in eighths

const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::string dayName(const common::LocalDay& d) {
  return std::string(kWeekdays[d.weekday % 7]) + " " + d.date;
}

std::string period(const Summary& s) {
  if (s.days.empty()) return "";
  if (s.days.size() == 1) return dayName(s.days.front());
  return dayName(s.days.front()) + " to " + dayName(s.days.back());
}

// A name for the terminal: control characters (which could move the cursor
// or recolour the screen) become "?", and a name past its column is cut.
std::string cell(const std::string& name, size_t columns) {
  std::string out;
  size_t shown = 0, i = 0;
  const size_t total = common::isValidUtf8(name) ? common::codePoints(name) : name.size();
  while (i < name.size()) {
    auto c = static_cast<unsigned char>(name[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    std::string_view seq(name.data() + i, std::min(len, name.size() - i));
    // A cut name ends in "…" and keeps one column apart from the next.
    if (total + 1 > columns && shown + 2 == columns) {
      out += "…";
      ++shown;
      break;
    }
    bool control = c < 0x20 || c == 0x7f ||
                   (c == 0xc2 && seq.size() == 2 && static_cast<unsigned char>(seq[1]) < 0xa0);
    if (control || !common::isValidUtf8(seq))
      out += '?';
    else
      out.append(seq);
    ++shown;
    i += seq.size();
  }
  return out + std::string(columns > shown ? columns - shown : 0, ' ');
}

std::string bar(int64_t seconds, int64_t most) {
  static const char* const kParts[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  if (seconds <= 0 || most <= 0) return "";
  int eighths = static_cast<int>(std::max<int64_t>(1, seconds * kBarEighths / most));
  std::string out;
  for (int i = 0; i < eighths / 8; ++i) out += "█";
  return out + kParts[eighths % 8];
}

std::string unnamed(By by) {
  switch (by) {
    case By::app:
      return "(no app)";
    case By::tool:
      return "(no tool)";
    default:
      return "(no branch)";
  }
}

std::string label(const Summary& s, const Line& l) {
  if (s.by == By::day) {
    auto it = std::find_if(s.days.begin(), s.days.end(),
                           [&](const common::LocalDay& d) { return d.date == l.name; });
    return it == s.days.end() ? l.name : dayName(*it);
  }
  std::string name = l.name.empty() ? unnamed(s.by) : l.name;
  return s.by == By::branch ? name + " (" + l.project + ")" : name;
}

void row(std::ostream& out, const std::string& name, int64_t seconds, const std::string& barText) {
  std::string line = cell(name, kNameColumns) + store::HumanDuration(seconds);
  if (!barText.empty()) {
    size_t pad =
        kDurationColumns - std::min(kDurationColumns, store::HumanDuration(seconds).size());
    line += std::string(pad, ' ') + barText;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << "\n";
}

const char* keyOf(By by) {
  return by == By::day ? "date" : byName(by);
}

}  // namespace

bool parseFormat(const std::string& text, Format* format) {
  if (text == "table")
    *format = Format::table;
  else if (text == "json")
    *format = Format::json;
  else if (text == "csv")
    *format = Format::csv;
  else
    return false;
  return true;
}

void writeTable(std::ostream& out, const Summary& s, bool bars) {
  out << period(s) << "\n";
  int64_t most = 0;
  for (const Line& l : s.lines) most = std::max(most, l.seconds);
  for (const Line& l : s.lines) {
    row(out, label(s, l), l.seconds, bars ? bar(l.seconds, most) : "");
    for (const Line& p : l.parts)
      row(out, "  " + (p.name.empty() ? unnamed(By::branch) : p.name), p.seconds,
          bars ? bar(p.seconds, most) : "");
  }
  if (s.lines.empty()) out << (s.by == By::agent ? "no agent at work\n" : "no work recorded\n");
  row(out, s.by == By::agent ? "total with an agent at work" : "total", s.total, "");
}

void writeJson(std::ostream& out, const Summary& s) {
  nlohmann::json rows = nlohmann::json::array();
  for (const Line& l : s.lines) {
    nlohmann::json r;
    if (s.by == By::branch) r["project"] = l.project;
    r[keyOf(s.by)] = l.name;
    r["seconds"] = l.seconds;
    if (s.by == By::project) {
      r["branches"] = nlohmann::json::array();
      for (const Line& p : l.parts)
        r["branches"].push_back({{"branch", p.name}, {"seconds", p.seconds}});
    }
    rows.push_back(std::move(r));
  }
  nlohmann::json j = {{"from", s.days.empty() ? "" : s.days.front().date},
                      {"to", s.days.empty() ? "" : s.days.back().date},
                      {"by", byName(s.by)},
                      {"total_seconds", s.total},
                      {"rows", std::move(rows)}};
  out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void writeCsv(std::ostream& out, const Summary& s) {
  out << (s.by == By::branch ? "project,branch" : keyOf(s.by)) << ",seconds\n";
  for (const Line& l : s.lines) {
    if (s.by == By::branch) out << common::csvField(l.project) << ",";
    out << common::csvField(l.name) << "," << l.seconds << "\n";
  }
}

}  // namespace cli::report
