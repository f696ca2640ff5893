#include "app/core/sampling/Collector.hpp"

#include <unistd.h>

#include <algorithm>

#include "app/core/Log.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/sampling/AppIDs.hpp"
#include "app/core/sampling/Processes.hpp"

namespace app {
namespace {

constexpr double kSamplePeriod = 2.0;
constexpr double kCheckpointPeriod = 60.0;
// Longer without a sample means the machine stalled; the row ends at the last observation.
constexpr double kStallSeconds = 10.0;
// On a tracked site, reading without touching anything this long does not count.
constexpr int32_t kSiteIdleLimit = 6;
constexpr int32_t kActiveIdleLimit = 60;

constexpr const char* kInsert =
    "INSERT INTO heartbeat(ts, active, idle_seconds, app, app_id, title, tool, project,\n"
    "                      duration_ms, counted, agent_active, branch, project_name, repo, site, "
    "site_url)\n"
    "VALUES(?,?,?,?,?,?,?,?,0,?,?,?,?,?,?,?);";

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::string projectKey(const ProjectIdentity& ident) {
  std::string key = ident.name;
  key.push_back('\0');
  key += ident.root;
  return key;
}

const char* boolText(bool b) {
  return b ? "true" : "false";
}

}  // namespace

Collector::~Collector() {
  if (timer_) p_.scheduler.cancel(*timer_);
  if (checkpointTimer_) p_.scheduler.cancel(*checkpointTimer_);
  p_.platform.setEventHandler(nullptr);
}

void Collector::installTimer() {
  timer_ = p_.scheduler.repeating(kSamplePeriod, [this] { sample(); });
  checkpointTimer_ = p_.scheduler.repeating(kCheckpointPeriod, [this] { p_.db.checkpoint(); });
}

void Collector::installObservers() {
  p_.platform.setEventHandler([this](PlatformEvent event) { handle(event); });
}

void Collector::handle(PlatformEvent event) {
  switch (event) {
    case PlatformEvent::applicationActivated:
      sample();
      break;
    case PlatformEvent::willSleep:
      suspend("sleep");
      break;
    case PlatformEvent::didWake:
      resume("wake");
      break;
    case PlatformEvent::sessionInactive:
      suspend("session inactive");
      break;
    case PlatformEvent::sessionActive:
      resume("session active");
      break;
    case PlatformEvent::screenLocked:
      suspend("screen locked");
      break;
    case PlatformEvent::screenUnlocked:
      resume("screen unlocked");
      break;
  }
}

void Collector::suspend(const std::string& reason) {
  if (suspended_) return;
  closeInterval();
  p_.untracked.flushUntracked(p_.clock.monotonic());
  suspended_ = true;
  log("suspend (" + reason + ")");
  p_.db.checkpoint();
}

void Collector::resume(const std::string& reason) {
  if (!suspended_) return;
  suspended_ = false;
  log("resume (" + reason + ")");
  sample();
  if (onResumeFlush_) onResumeFlush_();
}

bool Collector::isOwnApp(const FrontApp& front) {
  return front.pid == ::getpid() || front.id == kOwnAppID;
}

void Collector::sample() {
  if (suspended_) return;
  double start = p_.clock.monotonic();

  if (open_ && lastSampleMono_ > 0 && start - lastSampleMono_ > kStallSeconds) {
    double gap = start - lastSampleMono_;
    closeInterval(lastSampleMono_);
    log("stall: no sample for " + std::to_string(static_cast<int64_t>(gap)) +
        "s — interval closed at last observation");
  }

  std::optional<FrontState> state;
  if (!hasValidKey(p_.paths)) {
    // Without an account nothing is recorded, untracked time included.
    closeInterval();
  } else {
    p_.trackedApps.reloadTrackedIfNeeded();
    std::optional<FrontApp> front = p_.sensing.frontmostApp();
    // The app's own windows (the wizard, settings) are neither work nor time
    // spent elsewhere.
    if (front && isOwnApp(*front)) front.reset();
    if (front) {
      if (p_.trackedApps.isTracked(front->id)) {
        // Only a tracked window is matched against the tool processes.
        state = p_.sensing.readFrontState(*front, runningToolProcesses(p_.platform));
      } else {
        p_.untracked.accrueUntracked(front->id, front->name, p_.sensing.idleSeconds(),
                                     lastSampleMono_, start);
      }
    }

    double commitTime = p_.clock.monotonic();
    if (!state) {
      closeInterval();
    } else {
      bool isBrowser = !state->appID.empty() && isBrowserBundleID(state->appID);
      if (auto site =
              siteDecision(isBrowser, state->rawTitle, p_.trackedSites.loadTrackedSites(false))) {
        // The page's own title is never stored on a tracked site.
        state->rawTitle = state->title = state->site = site->name;
        state->siteURL = site->url;
        state->counted = state->counted && (state->agentActive || state->idle < kSiteIdleLimit);
      }
      commit(*state, commitTime, state->counted);
    }
  }

  lastSampleMono_ = p_.clock.monotonic();
  p_.status.publishStatus();
}

void Collector::updateDuration(int64_t rowID, int64_t durationMs) {
  common::Stmt update(p_.db.db(), "UPDATE heartbeat SET duration_ms=? WHERE id=?;");
  update.bind(1, durationMs).bind(2, rowID).run();
}

void Collector::commit(const FrontState& state, double now, bool counted) {
  std::string key = projectKey(state.ident);
  if (open_ && open_->app == state.appName && open_->title == state.title &&
      open_->counted == counted && open_->agentActive == state.agentActive &&
      open_->branch == state.ident.branch && open_->projectKey == key) {
    double elapsed = p_.clock.monotonic() - open_->monoStart;
    if (elapsed < split_ || open_->rowID <= 0) {
      if (open_->rowID > 0) updateDuration(open_->rowID, static_cast<int64_t>(elapsed * 1000));
      return;
    }
    // The first row ends on a whole second and the next one begins there, so
    // the two tile the interval: not one second more or less is counted.
    auto whole = static_cast<int64_t>(elapsed);
    updateDuration(open_->rowID, whole * 1000);
    int64_t next = insertRow(state, counted, open_->ts + whole);
    if (next <= 0) {
      open_.reset();
      return;
    }
    open_->rowID = next;
    open_->ts += whole;
    open_->monoStart += static_cast<double>(whole);
    updateDuration(next, static_cast<int64_t>((elapsed - static_cast<double>(whole)) * 1000));
    return;
  }

  closeInterval();

  auto ts = static_cast<int64_t>(p_.clock.wall());
  int64_t rowID = insertRow(state, counted, ts);
  if (rowID <= 0) return;
  open_ = OpenInterval{
      rowID, now, ts, state.appName, state.title, counted, state.agentActive, state.ident.branch,
      key};
  std::string line = "app=" + state.appName + " tool=" + state.tool.value_or("-") +
                     " project=" + (state.ident.name.empty() ? "-" : state.ident.name);
  if (!state.ident.branch.empty()) line += "@" + state.ident.branch;
  line += " cwd=" + state.project.value_or("-") + " idle=" + std::to_string(state.idle) +
          " counted=" + boolText(counted) + " agent=" + boolText(state.agentActive) +
          " title=" + state.rawTitle;
  log(line);
}

int64_t Collector::insertRow(const FrontState& state, bool counted, int64_t ts) {
  common::Stmt insert(p_.db.db(), kInsert);
  if (!insert.ok()) return 0;
  insert.bind(1, ts)
      .bind(2, state.idle < kActiveIdleLimit ? 1 : 0)
      .bind(3, state.idle)
      .bind(4, state.appName)
      .bind(5, state.appID)
      .bind(6, state.rawTitle)
      .bind(7, state.tool)
      .bind(8, state.project)
      .bind(9, counted ? 1 : 0)
      .bind(10, state.agentActive ? 1 : 0)
      .bind(11, nonEmpty(state.ident.branch))
      .bind(12, nonEmpty(state.ident.name))
      .bind(13, nonEmpty(state.ident.root))
      .bind(14, nonEmpty(state.site))
      .bind(15, nonEmpty(state.siteURL));
  if (insert.step() != SQLITE_DONE) {
    log("insert failed: " + p_.db.db().errmsg());
    return 0;
  }
  return std::max<int64_t>(p_.db.db().lastInsertRowid(), 0);
}

void Collector::closeInterval(std::optional<double> at) {
  if (!open_) return;
  double end = at ? *at : p_.clock.monotonic();
  auto elapsed = static_cast<int64_t>(std::max(end - open_->monoStart, 0.0) * 1000);
  if (open_->rowID > 0) updateDuration(open_->rowID, elapsed);
  open_.reset();
}

}  // namespace app
