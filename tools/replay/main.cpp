// vanto-replay: the app's start-up, sampling and shutdown run against a scripted timeline on
// simulated clocks, writing into a data directory exactly as the app would.
//
//   vanto-replay [--print-today] --start UNIX_SECONDS TIMELINE
//
// ZARN_VANTO_DIR names the data directory (required: a replay never writes
// into the user's own); TZ is the time zone. Log lines go to standard error
// and to vanto.log.

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Files.hpp"
#include "tools/replay/Replay.hpp"
#include "tools/replay/Timeline.hpp"

namespace {

constexpr const char* kUsage =
    "usage: vanto-replay [--print-today] --start UNIX_SECONDS TIMELINE\n"
    "\n"
    "Replays TIMELINE (JSON lines) through the app's sampling code into the data\n"
    "directory named by ZARN_VANTO_DIR. Each line has \"t\", seconds since the start:\n"
    "  state:  app, id, bundle, pid, title (text or null), idle (seconds, growing\n"
    "          with time), processes ([{pid, exe, cwd}]), trusted; fields left out\n"
    "          keep their value; app, id, bundle and pid all null: no front app\n"
    "  event:  {\"t\": T, \"event\": E}, E one of activate, sleep, wake, lock, unlock,\n"
    "          session-inactive, session-active, stop (the app quits: its shutdown\n"
    "          steps run and the replay ends)\n"
    "  stall:  {\"t\": A, \"event\": \"stall\", \"until\": B}: no timer fires in between\n"
    "The sampling timer fires every 2 s from t = 0, after the lines of the same t;\n"
    "the monotonic clock reads 1000000 + t and the wall clock UNIX_SECONDS + t.\n"
    "Without \"stop\" the replay ends like a killed app, after its last moment.\n"
    "--print-today prints today's counted time, as the tray shows it, at the end.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "replay: %s\n", message.c_str());
  return 2;
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

bool parseStart(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  replay::Options options;
  if (auto flag = std::find(args.begin(), args.end(), "--print-today"); flag != args.end()) {
    options.printToday = true;
    args.erase(flag);
  }
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() != 3 || args[0] != "--start") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!parseStart(args[1].c_str(), &options.start))
    return fail("--start needs Unix seconds, got \"" + args[1] + "\"");
  const char* dir = std::getenv("ZARN_VANTO_DIR");
  if (!dir || !*dir) return fail("ZARN_VANTO_DIR must name the data directory");
  options.home = homeDirectory();
  options.paths = app::AppPaths::resolve(dir, options.home);

  std::string text, err;
  if (!common::readFile(args[2], &text, &err)) return fail(err);
  std::vector<replay::TimelineLine> timeline;
  if (!replay::parseTimeline(text, &timeline, &err)) return fail(args[2] + ":" + err);
  return replay::runReplay(timeline, options);
}
