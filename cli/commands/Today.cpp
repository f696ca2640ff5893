// `vanto-cli today` (also `--today`): today's counted time, as the tray
// shows it. Reads only; it does not matter whether the app runs.

#include <chrono>
#include <ostream>

#include "cli/Options.hpp"
#include "cli/commands/Registry.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/Today.hpp"

namespace cli {

int Today(const Args& args, Io& io) {
  Options options("today:", "usage: vanto-cli today");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  std::string err;
  auto db = store::DB::Open(&err);
  if (!db) return fail(io.err, "today:", err);
  int64_t secs = 0;
  if (!store::TodaySeconds(*db, std::chrono::system_clock::now(), &secs, &err))
    return fail(io.err, "today:", err);
  io.out << store::HumanDuration(secs) << "\n";
  return 0;
}

}  // namespace cli
