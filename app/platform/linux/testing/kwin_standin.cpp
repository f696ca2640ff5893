// vanto-kwin-standin: owns org.kde.KWin on the session bus named by
// $DBUS_SESSION_BUS_ADDRESS and speaks the part of KWin's scripting interface
// the app uses: /Scripting org.kde.kwin.Scripting loadScript(ss)->i and
// unloadScript(s)->b, and for each loaded script org.kde.kwin.Script run()
// and stop() at /Scripting/Script<id> (Plasma 6) or /<id> (with --plasma5).
// run() fails as KWin's does when the file cannot be read.
//
// Tests drive it through zarn.vanto.test.KWin at /Scripting:
// Call(b asKWin, s service, s path, s interface, s method, s, s, s) -> u
// makes a call with three texts, without waiting, the way the script's
// callDBus does: from KWin's own connection, or from a second one that owns
// nothing; Result(u call) -> (b answered, s error name, "" on success) tells
// how it went. Running() -> as lists the plugin names of the running
// scripts; Unloads() -> u counts unloads.
// Prints "ready" once the name is owned.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Script {
  std::string file, plugin;
  bool running = false;
  sd_bus_slot* slot = nullptr;
};

struct Result {
  bool answered = false;
  std::string error;
};

struct Standin {
  sd_bus* bus = nullptr;
  sd_bus* stranger = nullptr;  // a connection that is not KWin
  std::vector<Result> results;
  bool plasma5 = false;
  int nextId = 0;
  std::map<int, Script> scripts;
  unsigned unloads = 0;
};

Standin& the() {
  static Standin s;
  return s;
}

int scriptIdOf(sd_bus_message* m) {
  std::string path = sd_bus_message_get_path(m);
  std::string prefix = the().plasma5 ? "/" : "/Scripting/Script";
  return std::atoi(path.substr(prefix.size()).c_str());
}

int run(sd_bus_message* m, void*, sd_bus_error* err) {
  auto it = the().scripts.find(scriptIdOf(m));
  if (it == the().scripts.end()) return sd_bus_error_set(err, SD_BUS_ERROR_UNKNOWN_OBJECT, "gone");
  int fd = ::open(it->second.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::string file = it->second.file;
    sd_bus_slot_unref(it->second.slot);
    the().scripts.erase(it);
    return sd_bus_error_setf(err, "org.kde.kwin.Scripting.FileError", "Could not open %s",
                             file.c_str());
  }
  ::close(fd);
  it->second.running = true;
  return sd_bus_reply_method_return(m, "");
}

int stop(sd_bus_message* m, void*, sd_bus_error*) {
  auto it = the().scripts.find(scriptIdOf(m));
  if (it != the().scripts.end()) {
    sd_bus_slot_unref(it->second.slot);
    the().scripts.erase(it);
  }
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable scriptVtable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("run", "", "", run, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("stop", "", "", stop, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

int loadScript(sd_bus_message* m, void*, sd_bus_error*) {
  const char *file, *plugin;
  int r = sd_bus_message_read(m, "ss", &file, &plugin);
  if (r < 0) return r;
  for (const auto& [id, s] : the().scripts)
    if (s.plugin == plugin) return sd_bus_reply_method_return(m, "i", -1);
  int id = the().nextId++;
  Script& s = the().scripts[id];
  s.file = file;
  s.plugin = plugin;
  std::string path =
      (the().plasma5 ? std::string("/") : std::string("/Scripting/Script")) + std::to_string(id);
  sd_bus_add_object_vtable(the().bus, &s.slot, path.c_str(), "org.kde.kwin.Script", scriptVtable,
                           nullptr);
  return sd_bus_reply_method_return(m, "i", id);
}

int unloadScript(sd_bus_message* m, void*, sd_bus_error*) {
  const char* plugin;
  int r = sd_bus_message_read(m, "s", &plugin);
  if (r < 0) return r;
  for (auto it = the().scripts.begin(); it != the().scripts.end(); ++it)
    if (it->second.plugin == plugin) {
      sd_bus_slot_unref(it->second.slot);
      the().scripts.erase(it);
      ++the().unloads;
      return sd_bus_reply_method_return(m, "b", 1);
    }
  return sd_bus_reply_method_return(m, "b", 0);
}

// --- test controls ---

int answered(sd_bus_message* reply, void* index, sd_bus_error*) {
  Result& result = the().results[reinterpret_cast<uintptr_t>(index)];
  result.answered = true;
  if (const sd_bus_error* e = sd_bus_message_get_error(reply)) result.error = e->name;
  return 0;
}

int call(sd_bus_message* m, void*, sd_bus_error*) {
  int asKWin;
  const char *service, *path, *interface, *method, *a, *b, *c;
  int r =
      sd_bus_message_read(m, "bsssssss", &asKWin, &service, &path, &interface, &method, &a, &b, &c);
  if (r < 0) return r;
  uintptr_t index = the().results.size();
  the().results.push_back({});
  r = sd_bus_call_method_async(asKWin ? the().bus : the().stranger, nullptr, service, path,
                               interface, method, answered, reinterpret_cast<void*>(index), "sss",
                               a, b, c);
  if (r < 0) the().results[index] = {true, "failed"};
  return sd_bus_reply_method_return(m, "u", static_cast<uint32_t>(index));
}

int result(sd_bus_message* m, void*, sd_bus_error* err) {
  uint32_t index;
  int r = sd_bus_message_read(m, "u", &index);
  if (r < 0) return r;
  if (index >= the().results.size())
    return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "no such call");
  const Result& res = the().results[index];
  return sd_bus_reply_method_return(m, "bs", res.answered, res.error.c_str());
}

int running(sd_bus_message* m, void*, sd_bus_error*) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  sd_bus_message_open_container(reply, 'a', "s");
  for (const auto& [id, s] : the().scripts)
    if (s.running) sd_bus_message_append(reply, "s", s.plugin.c_str());
  sd_bus_message_close_container(reply);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int unloads(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "u", the().unloads);
}

const sd_bus_vtable scriptingVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("loadScript", "ss", "i", loadScript, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("unloadScript", "s", "b", unloadScript, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable controlVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Call", "bsssssss", "u", call, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Result", "u", "bs", result, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Running", "", "as", running, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Unloads", "", "u", unloads, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

int fail(const char* what, int r) {
  std::fprintf(stderr, "vanto-kwin-standin: %s: %s\n", what, std::strerror(-r));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test that started us
  auto& s = the();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--plasma5") == 0) s.plasma5 = true;
  int r = sd_bus_open_user(&s.bus);
  if (r < 0) return fail("connect", r);
  if ((r = sd_bus_open_user(&s.stranger)) < 0) return fail("connect", r);
  sd_event* loop = nullptr;
  if ((r = sd_event_default(&loop)) < 0 || (r = sd_bus_attach_event(s.bus, loop, 0)) < 0 ||
      (r = sd_bus_attach_event(s.stranger, loop, 0)) < 0)
    return fail("event loop", r);
  if ((r = sd_bus_add_object_vtable(s.bus, nullptr, "/Scripting", "org.kde.kwin.Scripting",
                                    scriptingVtable, nullptr)) < 0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, "/Scripting", "zarn.vanto.test.KWin",
                                    controlVtable, nullptr)) < 0)
    return fail("objects", r);
  for (int tries = 0; (r = sd_bus_request_name(s.bus, "org.kde.KWin", 0)) == -EEXIST && tries < 500;
       ++tries)
    ::usleep(20000);
  if (r < 0) return fail("name", r);
  std::printf("ready\n");
  std::fflush(stdout);
  r = sd_event_loop(loop);
  return r < 0 ? fail("loop", r) : 0;
}
