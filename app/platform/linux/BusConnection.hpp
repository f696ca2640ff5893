#pragma once
// One sd-bus connection driven by the main loop, to the system bus (logind)
// or to the user's session bus (the desktop providers that learn the front
// window from KWin's script or GNOME Shell's extension): its descriptor
// watched, sd-bus's own deadlines kept by a timer, and the unique name behind
// one well-known name followed as it comes and goes, so that its users
// believe messages only from that unique name.
//
// A few calls are made synchronously with a short deadline (loading the
// script, reading the idle time); whatever arrives meanwhile is queued by
// sd-bus and handled from the main loop right after (pumpLater).

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>

#include "app/core/Scheduler.hpp"
#include "app/platform/linux/FdWatcher.hpp"

namespace app {

// An owned sd-bus slot (a match, an object, a call in flight); releasing a
// call's slot cancels its reply.
struct BusSlot {
  sd_bus_slot* p = nullptr;
  BusSlot() = default;
  BusSlot(const BusSlot&) = delete;
  BusSlot& operator=(const BusSlot&) = delete;
  ~BusSlot() { reset(); }
  void reset() { p = sd_bus_slot_unref(p); }
};

class BusConnection {
 public:
  enum class Bus { system, session };

  BusConnection(Scheduler& scheduler, FdWatcher& watcher, Bus bus);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Connects to the bus ($DBUS_SYSTEM_BUS_ADDRESS or $DBUS_SESSION_BUS_ADDRESS
  // when set); `onLost` runs from the main loop when the connection breaks
  // later, once it is closed. False with `err` set when there is no bus.
  bool open(std::function<void()> onLost, std::string* err);
  void close();
  bool isOpen() const { return bus_ != nullptr; }
  sd_bus* get() const { return bus_; }

  // Follows the owner of `name` without waiting: `changed` is called with
  // the unique name owning it (empty when nobody does) once the bus has
  // answered, and again whenever it changes. One name per connection.
  void followName(const std::string& name, std::function<void(std::string)> changed);
  // As followName, but asks the bus at once, waiting a second at most, and
  // answers the owner now; `changed` is called only on later changes.
  std::string followNameNow(const std::string& name, std::function<void(std::string)> changed);
  const std::string& owner() const { return owner_; }

  // Runs whatever the connection has to do now (sends what was queued).
  void pump();
  // Runs queued messages from the main loop soon (after a synchronous call).
  void pumpLater();

 private:
  void watchName(const std::string& name, std::function<void(std::string)> changed);
  void ownerIs(const std::string& owner);
  void armTimer();
  static int onNameOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*);
  static int onNameOwner(sd_bus_message* m, void* self, sd_bus_error*);

  Scheduler& scheduler_;
  FdWatcher& watcher_;
  const Bus kind_;
  sd_bus* bus_ = nullptr;
  BusSlot ownerMatch_, ownerCall_;
  FdWatcher::WatchId watch_ = 0;
  Scheduler::TimerId timer_ = 0;  // sd-bus's own deadline or a pending write
  bool pumpPosted_ = false;
  std::function<void()> onLost_;
  std::string name_, owner_;
  bool ownerKnown_ = false;  // the bus has told us the owner since we asked
  std::function<void(std::string)> ownerChanged_;
  std::shared_ptr<BusConnection*> self_;  // posted work holds a weak copy and finds us gone
};

// Calls `method` synchronously with at most `timeoutUsec` of waiting; the
// reply (to be unreferenced by the caller) or null with `err` set.
sd_bus_message* callWithDeadline(sd_bus* bus, const char* destination, const char* path,
                                 const char* interface, const char* method, uint64_t timeoutUsec,
                                 std::string* err, const char* types = nullptr, ...);

}  // namespace app
