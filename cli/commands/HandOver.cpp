#include "cli/commands/HandOver.hpp"

#include <sys/mman.h>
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

Args withCommand(const char* command, const Args& args) {
  Args all = {command};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

bool replaceStdin(const std::string& text) {
  int fd = memfd_create("vanto-hook-input", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            lseek(fd, 0, SEEK_SET) == 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
  close(fd);
  return ok;
}

int handOver(const std::string& program, const Args& args, Io& io, const char* prefix) {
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

}  // namespace cli
