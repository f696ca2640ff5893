#include "app/platform/linux/BusConnection.hpp"

#include <poll.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace app {
namespace {

constexpr const char* kDriver = "org.freedesktop.DBus";
constexpr const char* kDriverPath = "/org/freedesktop/DBus";

// When the connection needs a turn of its own, besides its descriptor turning
// readable: soon, to send what it has queued, or at its next timeout (a method
// call's deadline). Seconds, or -1 when no turn is needed.
double wakeDelay(sd_bus* bus) {
  double delay = -1;
  int events = sd_bus_get_events(bus);
  if (events > 0 && (events & POLLOUT)) delay = 0.01;
  uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t now =
        static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    double due = until > now ? static_cast<double>(until - now) / 1e6 : 0;
    if (delay < 0 || due < delay) delay = due;
  }
  return delay;
}

std::string ownerChangedRule(const std::string& name) {
  return "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
         "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
         name + "'";
}

}  // namespace

BusConnection::BusConnection(Scheduler& scheduler, FdWatcher& watcher, Bus bus)
    : scheduler_(scheduler),
      watcher_(watcher),
      kind_(bus),
      self_(std::make_shared<BusConnection*>(this)) {}

BusConnection::~BusConnection() {
  close();
}

bool BusConnection::open(std::function<void()> onLost, std::string* err) {
  close();
  sd_bus* bus = nullptr;
  int r = kind_ == Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  if (r < 0) {
    *err = std::strerror(-r);
    return false;
  }
  bus_ = bus;
  onLost_ = std::move(onLost);
  watch_ = watcher_.watch(sd_bus_get_fd(bus_), [this] { pump(); });
  return true;
}

void BusConnection::close() {
  if (timer_) scheduler_.cancel(timer_);
  timer_ = 0;
  if (watch_) watcher_.unwatch(watch_);
  watch_ = 0;
  ownerMatch_.reset();
  ownerCall_.reset();
  // What the desktop providers queued last (a name released, a script
  // unloaded) is sent before the session bus closes. Nothing sent to logind
  // at the end matters, and the system bus is not waited for.
  bus_ = kind_ == Bus::session ? sd_bus_flush_close_unref(bus_) : sd_bus_close_unref(bus_);
  owner_.clear();
  ownerKnown_ = false;
  name_.clear();
  ownerChanged_ = nullptr;
}

// Forgets the name followed before, its owner and its match.
void BusConnection::watchName(const std::string& name, std::function<void(std::string)> changed) {
  name_ = name;
  ownerChanged_ = std::move(changed);
  owner_.clear();
  ownerKnown_ = false;
  ownerMatch_.reset();
  ownerCall_.reset();
}

void BusConnection::followName(const std::string& name, std::function<void(std::string)> changed) {
  watchName(name, std::move(changed));
  if (!bus_) return;
  // The match goes first, so that an owner arriving between the question and
  // its answer is not missed (the bus answers the two in order).
  sd_bus_add_match_async(bus_, &ownerMatch_.p, ownerChangedRule(name).c_str(), onNameOwnerChanged,
                         nullptr, this);
  sd_bus_call_method_async(bus_, &ownerCall_.p, kDriver, kDriverPath, kDriver, "GetNameOwner",
                           onNameOwner, this, "s", name.c_str());
}

std::string BusConnection::followNameNow(const std::string& name,
                                         std::function<void(std::string)> changed) {
  watchName(name, std::move(changed));
  if (!bus_) return {};
  // The match first, as in followName.
  sd_bus_add_match(bus_, &ownerMatch_.p, ownerChangedRule(name).c_str(), onNameOwnerChanged, this);
  std::string err;
  if (sd_bus_message* reply = callWithDeadline(bus_, kDriver, kDriverPath, kDriver, "GetNameOwner",
                                               1000000, &err, "s", name.c_str())) {
    const char* owner = nullptr;
    if (sd_bus_message_read(reply, "s", &owner) >= 0 && owner) owner_ = owner;
    sd_bus_message_unref(reply);
  }
  ownerKnown_ = true;
  pumpLater();
  return owner_;
}

// A name nobody owns answers with an error: the owner is then nobody.
int BusConnection::onNameOwner(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* me = static_cast<BusConnection*>(self);
  const char* owner = nullptr;
  if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0 ||
      !owner)
    owner = "";
  me->ownerIs(owner);
  return 0;
}

int BusConnection::onNameOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* me = static_cast<BusConnection*>(self);
  const char* sender = sd_bus_message_get_sender(m);
  if (!sender || std::strcmp(sender, kDriver) != 0) return 0;
  const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  if (me->name_ != name) return 0;
  me->ownerIs(newOwner);
  return 0;
}

void BusConnection::ownerIs(const std::string& owner) {
  if (ownerKnown_ && owner_ == owner) return;
  ownerKnown_ = true;
  owner_ = owner;
  if (ownerChanged_) {
    auto changed = ownerChanged_;  // the handler may follow another name
    changed(owner);
  }
}

void BusConnection::pumpLater() {
  if (pumpPosted_ || !bus_) return;
  pumpPosted_ = true;
  scheduler_.post([weak = std::weak_ptr<BusConnection*>(self_)] {
    auto self = weak.lock();
    if (!self) return;  // the connection's owner went away meanwhile
    (*self)->pumpPosted_ = false;
    (*self)->pump();
  });
}

// Runs whatever the connection has to do, then tells the loop when to come
// back without input: sd-bus's next deadline, or soon while a write waits.
void BusConnection::pump() {
  if (!bus_) return;
  int r;
  do r = sd_bus_process(bus_, nullptr);
  while (r > 0 && bus_);
  if (!bus_) return;  // a handler closed the connection
  if (r < 0 || sd_bus_is_open(bus_) <= 0) {
    auto lost = onLost_;
    close();
    if (lost) lost();
    return;
  }
  armTimer();
}

void BusConnection::armTimer() {
  if (timer_) scheduler_.cancel(timer_);
  timer_ = 0;
  double delay = wakeDelay(bus_);
  if (delay >= 0)
    timer_ = scheduler_.after(delay, [this] {
      timer_ = 0;
      pump();
    });
}

sd_bus_message* callWithDeadline(sd_bus* bus, const char* destination, const char* path,
                                 const char* interface, const char* method, uint64_t timeoutUsec,
                                 std::string* err, const char* types, ...) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus, &call, destination, path, interface, method);
  if (r >= 0 && types) {
    va_list ap;
    va_start(ap, types);
    r = sd_bus_message_appendv(call, types, ap);
    va_end(ap);
  }
  if (r < 0) {
    sd_bus_message_unref(call);
    *err = std::strerror(-r);
    return nullptr;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus, call, timeoutUsec, &error, &reply);
  sd_bus_message_unref(call);
  if (r < 0) {
    if (error.name)
      *err = std::string(error.name) + ": " + (error.message ? error.message : "");
    else
      *err = std::strerror(-r);
    sd_bus_error_free(&error);
    return nullptr;
  }
  sd_bus_error_free(&error);
  return reply;
}

}  // namespace app
