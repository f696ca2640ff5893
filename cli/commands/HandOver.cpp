#include "cli/commands/HandOver.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ostream>

#include "common/Files.hpp"

namespace cli {
namespace {

std::string ownDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

}  // namespace

int handOver(const std::string& program, const Args& args, Io& io, std::string_view prefix) {
  std::string dir = ownDirectory();
  if (dir.empty()) return fail(io.err, prefix, "cannot find the directory of vanto-cli");
  std::string path = common::joinPath(dir, program);
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  io.out.flush();
  io.err.flush();
  execv(path.c_str(), raw.data());
  return fail(io.err, prefix, "cannot run " + path + ": " + common::errnoText(errno));
}

int handOverSync(std::string_view command, CheckFn check, const Args& args, Io& io) {
  if (check)
    if (std::optional<int> status = check(args, io)) return *status;
  Args handed = {std::string(command)};
  handed.insert(handed.end(), args.begin(), args.end());
  return handOver("vanto-cli-sync", handed, io, std::string(command) + ":");
}

}  // namespace cli
