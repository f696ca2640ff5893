// vanto-logind-standin: owns org.freedesktop.login1 on the bus named by
// $DBUS_SYSTEM_BUS_ADDRESS and speaks the part of logind the app uses — the
// Manager's PrepareForSleep signal, Inhibit (a real descriptor whose closing
// the stand-in sees), GetSession, GetSessionByPID and GetUser; one session with
// Lock and Unlock signals and the LockedHint and Active properties; the user's
// Display. Tests drive it through its own interface, zarn.vanto.test.Logind:
// PrepareForSleep(b), Lock(), Unlock(), SetLockedHint(b), SetActive(b),
// InhibitorsHeld() -> u and InhibitCalls() -> u.
//
// Usage: vanto-logind-standin [--session-id ID] [--lookups id,pid,display]
// --lookups names the ways of finding the session that answer; the others
// fail as logind fails them. Prints "ready" once the name is owned.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/login1";

struct Standin {
  sd_bus* bus = nullptr;
  std::string sessionId = "c1";
  std::string sessionPath;
  std::string userPath;
  bool byId = true, byPid = true, byDisplay = true;
  int lockedHint = 0;
  int active = 1;
  std::vector<int> inhibitors;  // our ends of the pipes handed out by Inhibit
  unsigned inhibitCalls = 0;
};

Standin& the() {
  static Standin s;
  return s;
}

// A pipe's read end sees POLLHUP once every copy of the write end is closed.
unsigned heldInhibitors() {
  auto& s = the();
  std::vector<int> still;
  for (int fd : s.inhibitors) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR))) {
      ::close(fd);
      continue;
    }
    still.push_back(fd);
  }
  s.inhibitors = still;
  return static_cast<unsigned>(still.size());
}

int inhibit(sd_bus_message* m, void*, sd_bus_error* err) {
  const char *what, *who, *why, *mode;
  int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  if (std::strcmp(what, "sleep") != 0 || std::strcmp(mode, "delay") != 0)
    return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "only sleep delay is offered");
  ++the().inhibitCalls;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
  the().inhibitors.push_back(fds[0]);
  r = sd_bus_reply_method_return(m, "h", fds[1]);  // the reply takes its own copy
  ::close(fds[1]);
  return r;
}

int getSession(sd_bus_message* m, void*, sd_bus_error* err) {
  const char* id;
  int r = sd_bus_message_read(m, "s", &id);
  if (r < 0) return r;
  if (!the().byId || the().sessionId != id)
    return sd_bus_error_setf(err, "org.freedesktop.login1.NoSuchSession", "No session '%s' known",
                             id);
  return sd_bus_reply_method_return(m, "o", the().sessionPath.c_str());
}

int getSessionByPID(sd_bus_message* m, void*, sd_bus_error* err) {
  uint32_t pid;
  int r = sd_bus_message_read(m, "u", &pid);
  if (r < 0) return r;
  if (!the().byPid)
    return sd_bus_error_setf(err, "org.freedesktop.login1.NoSessionForPID",
                             "PID %u does not belong to any known session", pid);
  return sd_bus_reply_method_return(m, "o", the().sessionPath.c_str());
}

int getUser(sd_bus_message* m, void*, sd_bus_error* err) {
  uint32_t uid;
  int r = sd_bus_message_read(m, "u", &uid);
  if (r < 0) return r;
  if (uid != ::getuid())
    return sd_bus_error_setf(err, "org.freedesktop.login1.NoSuchUser",
                             "User ID %u is not logged in", uid);
  return sd_bus_reply_method_return(m, "o", the().userPath.c_str());
}

int getDisplay(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  if (!the().byDisplay) return sd_bus_message_append(reply, "(so)", "", "/");
  return sd_bus_message_append(reply, "(so)", the().sessionId.c_str(), the().sessionPath.c_str());
}

int getFlag(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
            sd_bus_error*) {
  int value = std::strcmp(property, "LockedHint") == 0 ? the().lockedHint : the().active;
  return sd_bus_message_append(reply, "b", value);
}

// --- test controls ---

int emitSleep(sd_bus_message* m, void*, sd_bus_error*) {
  int b;
  int r = sd_bus_message_read(m, "b", &b);
  if (r < 0) return r;
  sd_bus_emit_signal(the().bus, kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep",
                     "b", b);
  return sd_bus_reply_method_return(m, "");
}

int emitLock(sd_bus_message* m, void*, sd_bus_error*) {
  sd_bus_emit_signal(the().bus, the().sessionPath.c_str(), "org.freedesktop.login1.Session", "Lock",
                     "");
  return sd_bus_reply_method_return(m, "");
}

int emitUnlock(sd_bus_message* m, void*, sd_bus_error*) {
  sd_bus_emit_signal(the().bus, the().sessionPath.c_str(), "org.freedesktop.login1.Session",
                     "Unlock", "");
  return sd_bus_reply_method_return(m, "");
}

int setFlag(sd_bus_message* m, int* flag, const char* property) {
  int b;
  int r = sd_bus_message_read(m, "b", &b);
  if (r < 0) return r;
  *flag = b;
  sd_bus_emit_properties_changed(the().bus, the().sessionPath.c_str(),
                                 "org.freedesktop.login1.Session", property, nullptr);
  return sd_bus_reply_method_return(m, "");
}

int setLockedHint(sd_bus_message* m, void*, sd_bus_error*) {
  return setFlag(m, &the().lockedHint, "LockedHint");
}
int setActive(sd_bus_message* m, void*, sd_bus_error*) {
  return setFlag(m, &the().active, "Active");
}

int inhibitorsHeld(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "u", heldInhibitors());
}

int inhibitCalls(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "u", the().inhibitCalls);
}

const sd_bus_vtable managerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSession", "s", "o", getSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", getSessionByPID, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUser", "u", "o", getUser, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable sessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Active", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL("Lock", "", 0),
    SD_BUS_SIGNAL("Unlock", "", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable userVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Display", "(so)", getDisplay, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

const sd_bus_vtable controlVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("PrepareForSleep", "b", "", emitSleep, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Lock", "", "", emitLock, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Unlock", "", "", emitUnlock, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetLockedHint", "b", "", setLockedHint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetActive", "b", "", setActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InhibitorsHeld", "", "u", inhibitorsHeld, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InhibitCalls", "", "u", inhibitCalls, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

int fail(const char* what, int r) {
  std::fprintf(stderr, "vanto-logind-standin: %s: %s\n", what, std::strerror(-r));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test that started us
  auto& s = the();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--session-id") {
      s.sessionId = value;
    } else if (opt == "--lookups") {
      s.byId = value.find("id") != std::string::npos;
      s.byPid = value.find("pid") != std::string::npos;
      s.byDisplay = value.find("display") != std::string::npos;
    }
  }
  s.sessionPath = std::string(kManagerPath) + "/session/" + s.sessionId;
  s.userPath = std::string(kManagerPath) + "/user/_" + std::to_string(::getuid());

  int r = sd_bus_open_system(&s.bus);
  if (r < 0) return fail("connect", r);
  if ((r = sd_bus_add_object_vtable(s.bus, nullptr, kManagerPath, "org.freedesktop.login1.Manager",
                                    managerVtable, nullptr)) < 0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, s.sessionPath.c_str(),
                                    "org.freedesktop.login1.Session", sessionVtable, nullptr)) <
          0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, s.userPath.c_str(),
                                    "org.freedesktop.login1.User", userVtable, nullptr)) < 0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, kManagerPath, "zarn.vanto.test.Logind",
                                    controlVtable, nullptr)) < 0)
    return fail("objects", r);
  // A stand-in started right after another one ended waits until the bus
  // has let go of the name.
  for (int tries = 0;
       (r = sd_bus_request_name(s.bus, "org.freedesktop.login1", 0)) == -EEXIST && tries < 500;
       ++tries)
    ::usleep(20000);
  if (r < 0) return fail("name", r);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    r = sd_bus_process(s.bus, nullptr);
    if (r < 0) return fail("process", r);
    if (r > 0) continue;
    r = sd_bus_wait(s.bus, UINT64_MAX);
    if (r < 0 && r != -EINTR) return fail("wait", r);
  }
}
