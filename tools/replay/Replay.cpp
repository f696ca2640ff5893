#include "tools/replay/Replay.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/core/Log.hpp"
#include "app/core/life/App.hpp"
#include "app/core/store/Today.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/platform/scripted/ScriptedPlatform.hpp"

namespace replay {
namespace {

constexpr double kUptimeAtZero = 1'000'000.0;
constexpr double kStartupLead = 2.0;  // start-up runs this long before t = 0

// What the script has said about the front application so far.
struct FrontScript {
  std::optional<std::string> app, id, bundle;
  std::optional<int32_t> pid;

  std::optional<app::FrontApplication> front() const {
    if (!app && !id && !bundle && !pid) return std::nullopt;  // the desktop reports none
    return app::FrontApplication{app, bundle, id, pid.value_or(0)};
  }
};

void apply(const StateChange& s, FrontScript& front, app::ScriptedPlatform& platform) {
  if (s.app) front.app = *s.app;
  if (s.id) front.id = *s.id;
  if (s.bundle) front.bundle = *s.bundle;
  if (s.pid) front.pid = *s.pid;
  platform.setFront(front.front());
  if (s.title) platform.setTitle(*s.title);
  if (s.idle) platform.setIdle(*s.idle);
  if (s.processes) platform.setProcesses(*s.processes);
  if (s.trusted) platform.setTrusted(*s.trusted);
}

app::PlatformEvent platformEvent(Event e) {
  switch (e) {
    case Event::activate:
      return app::PlatformEvent::applicationActivated;
    case Event::sleep:
      return app::PlatformEvent::willSleep;
    case Event::wake:
      return app::PlatformEvent::didWake;
    case Event::lock:
      return app::PlatformEvent::screenLocked;
    case Event::unlock:
      return app::PlatformEvent::screenUnlocked;
    case Event::sessionInactive:
      return app::PlatformEvent::sessionInactive;
    case Event::sessionActive:
      return app::PlatformEvent::sessionActive;
    case Event::stop:
      break;
  }
  return app::PlatformEvent::applicationActivated;  // not reached: stop is handled by the caller
}

// The replay has no desktop shell: nothing is drawn or shown.
class NoShell : public app::Shell {
 public:
  void showWindow(app::Window) override {}
  void showAlert(const app::Alert&, std::function<void(int)>) override {}
  void openURL(const std::string&) override {}
  void setupStatusItem(const app::StatusItemModel&) override {}
  void renderStatusItem(const app::StatusItemModel&) override {}
  void terminate() override {}
};

// No account server takes part in a replay: requests are never answered, so
// the upload engine keeps its first batch in flight and the key stays unknown.
class NoServer : public app::HttpClient {
 public:
  void send(app::HttpRequest, Completion) override {}
};

// A login item kept in memory, so a replay never touches the user's autostart.
class MemoryLoginItem : public app::LoginItem {
 public:
  app::LoginItemStatus status() const override { return status_; }
  bool registerItem(std::string*) override {
    status_ = app::LoginItemStatus::enabled;
    return true;
  }
  bool unregisterItem(std::string*) override {
    status_ = app::LoginItemStatus::notRegistered;
    return true;
  }

 private:
  app::LoginItemStatus status_ = app::LoginItemStatus::notRegistered;
};

}  // namespace

int runReplay(const std::vector<TimelineLine>& timeline, const Options& options) {
  app::testing::ManualClock clock(options.start - kStartupLead, kUptimeAtZero - kStartupLead);
  app::testing::ManualScheduler scheduler(clock);
  app::ScriptedPlatform platform(clock, options.home);
  app::testing::MemorySettingsStore settings;
  app::Logger logger(options.paths.logPath, settings,
                     [&clock] { return static_cast<int64_t>(std::floor(clock.wall())); });
  app::installLogger(&logger);

  {
    NoShell shell;
    NoServer server;
    MemoryLoginItem loginItem;
    app::App::Config config = app::App::configFor(options.paths, options.home);
    // A day passes in seconds here: the minute checkpoints alone would wait on
    // the disk for longer than the whole replay. What is written is the same;
    // only its safety against a power cut, which a replay does not need, differs.
    config.onDatabaseOpen = [](app::Database& db) { db.db().exec("PRAGMA synchronous=OFF;"); };
    app::App application({clock, scheduler, platform, server, settings, shell, loginItem},
                         std::move(config));
    if (!application.launch()) {
      app::installLogger(nullptr);
      return 1;
    }

    auto mono = [](double t) { return kUptimeAtZero + t; };
    // Fires what falls due before `t`, then stands at `t` exactly.
    auto moveTo = [&](double t) { scheduler.advanceToBefore(mono(t)); };

    FrontScript front;
    bool stopped = false;
    for (const TimelineLine& line : timeline) {
      moveTo(line.t);
      if (line.kind == LineKind::state) {
        apply(line.state, front, platform);
      } else if (line.kind == LineKind::stall) {
        scheduler.stallUntil(mono(line.until));
      } else if (line.event == Event::stop) {
        application.shutdown();
        stopped = true;
        break;
      } else {
        platform.emit(platformEvent(line.event));
      }
    }
    if (!stopped && !timeline.empty()) {
      const TimelineLine& last = timeline.back();
      scheduler.advanceTo(mono(last.kind == LineKind::stall ? last.until : last.t));
    }
    if (options.printToday)
      std::printf(
          "%s\n",
          app::formatToday(app::todaySeconds(application.database(), clock.wall())).c_str());
  }
  logger.drain();
  app::installLogger(nullptr);
  return 0;
}

}  // namespace replay
