#include "cli/commands/HandOver.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

std::vector<char*> argvOf(std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  return raw;
}

}  // namespace

bool startDetached(const std::string& program, const Args& args, const std::string& input) {
  std::string dir = ownDirectory();
  if (dir.empty()) return false;
  std::vector<std::string> argv = {common::joinPath(dir, program)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw = argvOf(argv);
  int in = memfd_create("vanto-hook-input", MFD_CLOEXEC);
  if (in < 0) return false;
  bool written = ::write(in, input.data(), input.size()) == static_cast<ssize_t>(input.size()) &&
                 ::lseek(in, 0, SEEK_SET) == 0;
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (!written || null < 0) {
    ::close(in);
    if (null >= 0) ::close(null);
    return false;
  }
  // Two forks: the middle child ends at once, so the worker belongs to init
  // and this process neither waits for it nor leaves a zombie behind.
  pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::dup2(in, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0].c_str(), raw.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(null);
  if (middle < 0) return false;
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

int handOver(const std::string& program, const Args& args, Io& io, std::string_view prefix) {
  std::string dir = ownDirectory();
  if (dir.empty()) return fail(io.err, prefix, "cannot find the directory of vanto-cli");
  std::string path = common::joinPath(dir, program);
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw = argvOf(argv);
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
