// `vanto-cli upload`: carried out by vanto-cli-upload, installed beside this
// program, which takes over this process (same pid, so signals, standard
// streams and the exit status are its own). See cli/upload/Command.hpp for why.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ostream>

#include "cli/commands/Registry.hpp"
#include "common/Files.hpp"

namespace cli {
namespace {

constexpr const char* kUploadProgram = "vanto-cli-upload";

std::string ownDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

}  // namespace

int Upload(const Args& args, Io& io) {
  std::string dir = ownDirectory();
  if (dir.empty()) return fail(io.err, "upload:", "cannot find the directory of vanto-cli");
  std::string program = common::joinPath(dir, kUploadProgram);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  io.out.flush();
  io.err.flush();
  execv(program.c_str(), raw.data());
  return fail(io.err, "upload:", "cannot run " + program + ": " + common::errnoText(errno));
}

}  // namespace cli
