#pragma once
// `vanto-cli report`'s three forms of a summary. The table fits an
// 80-column terminal: names (cut with "…" past their column), the duration
// text, and, for a terminal only, a bar of block characters; a total line
// ends it. JSON and CSV carry whole seconds and ISO dates, so that a script
// parses no text.

#include <iosfwd>

#include "cli/report/Summary.hpp"

namespace cli::report {

enum class Format { table, json, csv };

// "table", "json" or "csv"; false for anything else.
bool parseFormat(const std::string& text, Format* format);

void writeTable(std::ostream& out, const Summary& s, bool bars);
void writeJson(std::ostream& out, const Summary& s);
void writeCsv(std::ostream& out, const Summary& s);

}  // namespace cli::report
