// vanto-gnome-shell-standin: owns org.gnome.Shell and
// org.gnome.Mutter.IdleMonitor on the session bus named by
// $DBUS_SESSION_BUS_ADDRESS, as gnome-shell does, and speaks what the app
// uses of them: the app's extension's object (Get and Changed, served while
// the extension is enabled), Mutter's GetIdletime, and the Shell's
// EnableExtension, which enables the extension when its files are in
// $XDG_DATA_HOME/gnome-shell/extensions/<uuid>/ (with --only-known-extensions
// it refuses, as a Wayland shell does for an extension installed after login).
//
// Tests drive it through zarn.vanto.test.Shell at /zarn/vanto/test:
// Focus(s wmClass, s title, i pid), SetIdletime(t ms), SetExtension(b),
// EnableCalls() -> u. Usage: vanto-gnome-shell-standin [--extension]
// [--only-known-extensions]. Prints "ready" once the names are owned.

#include <signal.h>
#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/linux/GnomeDesktop.hpp"

namespace {

using app::GnomeNames;

struct Standin {
  sd_bus* bus = nullptr;
  sd_bus_slot* extension = nullptr;  // the extension's object while enabled
  bool onlyKnownExtensions = false;
  std::string wmClass, title;
  int32_t pid = 0;
  uint64_t idleMs = 0;
  unsigned enableCalls = 0;
};

Standin& the() {
  static Standin s;
  return s;
}

void emitChanged() {
  auto& s = the();
  if (s.extension)
    sd_bus_emit_signal(s.bus, GnomeNames::windowPath, GnomeNames::windowInterface,
                       GnomeNames::changedSignal, GnomeNames::windowSignature, s.wmClass.c_str(),
                       s.title.c_str(), s.pid);
}

int get(sd_bus_message* m, void*, sd_bus_error*) {
  auto& s = the();
  return sd_bus_reply_method_return(m, GnomeNames::windowSignature, s.wmClass.c_str(),
                                    s.title.c_str(), s.pid);
}

const sd_bus_vtable extensionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD(GnomeNames::getMethod, "", GnomeNames::windowSignature, get,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL(GnomeNames::changedSignal, GnomeNames::windowSignature, 0), SD_BUS_VTABLE_END};

// As the extension's enable(): export, then announce the focus.
void setExtension(bool on) {
  auto& s = the();
  if (on && !s.extension) {
    sd_bus_add_object_vtable(s.bus, &s.extension, GnomeNames::windowPath,
                             GnomeNames::windowInterface, extensionVtable, nullptr);
    emitChanged();
  } else if (!on) {
    s.extension = sd_bus_slot_unref(s.extension);
  }
}

int getIdletime(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "t", the().idleMs);
}

int enableExtension(sd_bus_message* m, void*, sd_bus_error*) {
  const char* uuid;
  int r = sd_bus_message_read(m, "s", &uuid);
  if (r < 0) return r;
  ++the().enableCalls;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::string dir = std::string(dataHome ? dataHome : "") + "/gnome-shell/extensions/" + uuid;
  bool found = std::strcmp(uuid, GnomeNames::extensionUuid) == 0 &&
               ::access((dir + "/metadata.json").c_str(), R_OK) == 0 &&
               ::access((dir + "/extension.js").c_str(), R_OK) == 0;
  bool enabled = found && !the().onlyKnownExtensions;
  if (enabled) setExtension(true);
  return sd_bus_reply_method_return(m, "b", enabled);
}

// --- test controls ---

int focus(sd_bus_message* m, void*, sd_bus_error*) {
  const char *wmClass, *title;
  int32_t pid;
  int r = sd_bus_message_read(m, "ssi", &wmClass, &title, &pid);
  if (r < 0) return r;
  the().wmClass = wmClass;
  the().title = title;
  the().pid = pid;
  emitChanged();
  return sd_bus_reply_method_return(m, "");
}

int setIdletime(sd_bus_message* m, void*, sd_bus_error*) {
  int r = sd_bus_message_read(m, "t", &the().idleMs);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "");
}

int setExtensionControl(sd_bus_message* m, void*, sd_bus_error*) {
  int on;
  int r = sd_bus_message_read(m, "b", &on);
  if (r < 0) return r;
  setExtension(on);
  return sd_bus_reply_method_return(m, "");
}

int enableCalls(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "u", the().enableCalls);
}

const sd_bus_vtable idleVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetIdletime", "", "t", getIdletime, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable extensionsVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("EnableExtension", "s", "b", enableExtension, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable controlVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Focus", "ssi", "", focus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetIdletime", "t", "", setIdletime, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetExtension", "b", "", setExtensionControl, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EnableCalls", "", "u", enableCalls, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

int fail(const char* what, int r) {
  std::fprintf(stderr, "vanto-gnome-shell-standin: %s: %s\n", what, std::strerror(-r));
  return 1;
}

int requestName(const char* name) {
  int r;
  // A stand-in started right after another one ended waits until the bus
  // has let go of the name.
  for (int tries = 0; (r = sd_bus_request_name(the().bus, name, 0)) == -EEXIST && tries < 500;
       ++tries)
    ::usleep(20000);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test that started us
  auto& s = the();
  bool extension = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--extension") == 0) extension = true;
    if (std::strcmp(argv[i], "--only-known-extensions") == 0) s.onlyKnownExtensions = true;
  }
  int r = sd_bus_open_user(&s.bus);
  if (r < 0) return fail("connect", r);
  if ((r = sd_bus_add_object_vtable(s.bus, nullptr, GnomeNames::idleMonitorPath,
                                    GnomeNames::idleMonitor, idleVtable, nullptr)) < 0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, GnomeNames::extensionsPath,
                                    GnomeNames::extensionsInterface, extensionsVtable, nullptr)) <
          0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, "/zarn/vanto/test", "zarn.vanto.test.Shell",
                                    controlVtable, nullptr)) < 0)
    return fail("objects", r);
  if (extension) setExtension(true);
  if ((r = requestName(GnomeNames::shell)) < 0 || (r = requestName(GnomeNames::idleMonitor)) < 0)
    return fail("name", r);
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
