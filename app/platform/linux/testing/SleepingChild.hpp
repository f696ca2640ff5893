#pragma once
// A child process that sleeps in a chosen working directory, for tests and
// benchmarks of the process list. It dies with the test (parent-death signal)
// and is killed and reaped when the object goes away.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace app::testing {

class SleepingChild {
 public:
  // Runs `executable` (a copy of sleep(1) under any name) with "600" in `cwd`.
  // pid() is -1 when it could not be started; the constructor returns only
  // after the exec, so /proc already shows the new executable.
  SleepingChild(const std::string& executable, const std::string& cwd) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      if (::chdir(cwd.c_str()) == 0)
        ::execl(executable.c_str(), executable.c_str(), "600", static_cast<char*>(nullptr));
      int err = errno;
      (void)!::write(ready[1], &err, sizeof err);
      ::_exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
      ::close(ready[0]);
      return;
    }
    int err = 0;
    ssize_t n;
    do n = ::read(ready[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    pid_ = pid;
    if (n != 0) stop();  // the exec failed
  }
  ~SleepingChild() { stop(); }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  pid_t pid() const { return pid_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

}  // namespace app::testing
