// `vanto-cli report`: where the time of today, this week or a range of days
// went, from the local database alone (no server, no key), by the tray's
// counting. Read-only: the app goes on writing meanwhile.

#include "cli/commands/Report.hpp"

#include <unistd.h>

#include <chrono>
#include <iostream>

#include "cli/Options.hpp"
#include "cli/commands/Registry.hpp"
#include "cli/report/Output.hpp"
#include "cli/report/Period.hpp"
#include "cli/report/Rows.hpp"
#include "cli/store/DB.hpp"

namespace cli {

int RunReport(const Args& args, Io& io, double now, bool terminal) {
  using namespace report;
  constexpr const char* kPrefix = "report:";
  PeriodChoice period;
  std::string by = "project", format = "table";
  Options options(kPrefix,
                  "usage: vanto-cli report [--today|--week|--from DATE --to DATE] "
                  "[--by KEY] [--format table|json|csv]");
  options.addBool("today", &period.today, "today, from local midnight (the default)");
  options.addBool("week", &period.week, "this week, Monday to Sunday");
  options.addText("from", &period.from, "the first day of a range", "YYYY-MM-DD");
  options.addText("to", &period.to, "the last day of a range (included)", "YYYY-MM-DD");
  options.addText("by", &by, "project (with its branches), branch, app, tool, agent or day", "KEY");
  options.addText("format", &format, "table, json or csv", "FORMAT");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!options.rest().empty())
    return fail(io.err, kPrefix, "unexpected argument " + quoted(options.rest().front()));
  By key{};
  if (!parseBy(by, &key))
    return fail(io.err, kPrefix,
                "--by " + quoted(by) + ": use project, branch, app, tool, agent or day");
  Format form{};
  if (!parseFormat(format, &form))
    return fail(io.err, kPrefix, "--format " + quoted(format) + ": use table, json or csv");
  std::vector<common::LocalDay> days;
  std::string err;
  if (!choosePeriod(period, static_cast<int64_t>(now), &days, &err))
    return fail(io.err, kPrefix, err);
  auto db = store::DB::Open(&err);
  if (!db) return fail(io.err, kPrefix, err);
  counting::Attributed attributed;
  if (!readAttributed(*db, days, now, &attributed, &err)) return fail(io.err, kPrefix, err);
  db->Close();
  Summary s = summarize(attributed, days, key);
  switch (form) {
    case Format::table:
      writeTable(io.out, s, terminal);
      break;
    case Format::json:
      writeJson(io.out, s);
      break;
    case Format::csv:
      writeCsv(io.out, s);
      break;
  }
  return 0;
}

int Report(const Args& args, Io& io) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Bars are for a person at a terminal; a pipe or a file gets plain lines.
  bool terminal = &io.out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
  return RunReport(args, io, std::chrono::duration<double>(now).count(), terminal);
}

}  // namespace cli
