// The real vanto on a real X session (Xvfb and openbox), with logind played by
// a stand-in on a private system bus and vanto-devserver as the account
// server: what the user's desktop does reaches the database, the log and the
// server.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/store/Database.hpp"
#include "app/core/store/Today.hpp"
#include "app/platform/linux/testing/LogindStandin.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/DevServer.hpp"
#include "testing/Files.hpp"
#include "testing/PrivateBus.hpp"
#include "testing/Process.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"
#include "testing/XSession.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::TempDir;
using namespace std::chrono_literals;

struct Row {
  std::string appID, app, title;
  bool open;
};

// One desktop with its buses and server, and the app's sandbox on it.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.diagnostics();
    ASSERT_TRUE(server.ok()) << server.error();
    std::string err;
    for (const char* d : {"home", "config/vanto.zarn", "data", "runtime", "bus"})
      ASSERT_TRUE(common::makeDirs(tmp / d, 0700, &err)) << err;
    bus = std::make_unique<vanto::testing::PrivateBus>(tmp / "bus");
    logind = std::make_unique<app::testing::LogindStandin>(*bus, tmp / "bus");
    ASSERT_TRUE(
        common::writeFile(dataDir + "/vanto.key", std::string(server.kKey) + "\n", 0600, &err));
    ASSERT_TRUE(common::writeFile(dataDir + "/tracked", "debian-xterm\n", 0644, &err));
    // Past the setup wizard, talking to the test's server.
    ASSERT_TRUE(common::writeFile(tmp / "config/vanto.zarn/Vanto.json",
                                  "{\"onboarded\": true, \"serverURL\": \"" + server.url() + "\"}",
                                  0600, &err));
  }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"DISPLAY", x.display()},
            {"XAUTHORITY", std::nullopt},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus->address()},
            // No session bus: Qt's tray then docks into an XEmbed tray.
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"XDG_SESSION_ID", "c1"},
            {"XDG_RUNTIME_DIR", tmp / "runtime"},
            {"HOME", tmp / "home"},
            {"XDG_CONFIG_HOME", tmp / "config"},
            {"ZARN_VANTO_DIR", dataDir},
            {"TZ", "UTC"}};
  }

  std::unique_ptr<vanto::testing::Child> launch(const std::vector<std::string>& args = {},
                                                const std::string& name = "vanto") {
    std::vector<std::string> argv = {std::string(VANTO_BIN_DIR) + "/vanto"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<vanto::testing::Child>(argv, env(), tmp / (name + ".out"),
                                                   tmp / (name + ".err"));
  }

  // Starts the app and waits until it has launched: it listens for second
  // launches once every launch step ran.
  std::unique_ptr<vanto::testing::Child> start() {
    ::unlink((dataDir + "/vanto.sock").c_str());
    auto app = launch();
    EXPECT_TRUE(vanto::testing::eventually(
        [&] {
          return common::pathExists(dataDir + "/vanto.sock") &&
                 log().find("started") != std::string::npos;
        },
        20s))
        << contents(tmp / "vanto.err");
    return app;
  }

  std::string log() const { return contents(dataDir + "/vanto.log"); }
  bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 20s) const {
    return vanto::testing::eventually([&] { return log().find(text) != std::string::npos; },
                                      timeout);
  }

  std::vector<Row> rows() const {
    std::vector<Row> out;
    common::Db db;
    std::string err;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return out;
    common::Stmt q(db,
                   "SELECT app_id, app, title, duration_ms IS NULL FROM heartbeat ORDER BY id;");
    while (q.step() == SQLITE_ROW)
      out.push_back({q.text(0), q.text(1), q.text(2), q.int64(3) != 0});
    return out;
  }
  bool hasRow(const std::string& title) const {
    for (const Row& r : rows())
      if (r.title == title && r.appID == "debian-xterm" && r.app == "XTerm") return true;
    return false;
  }
  // The rows as text, for a failure message.
  std::string dump() const {
    std::string text;
    for (const Row& r : rows())
      text += r.appID + " | " + r.app + " | " + r.title + (r.open ? " (open)\n" : "\n");
    return text;
  }
  bool allClosed() const {
    for (const Row& r : rows())
      if (r.open) return false;
    return true;
  }

  uint32_t xterm(const std::string& title) {
    x.start({"xterm", "-T", title, "-e", "sleep", "600"});
    auto id = x.waitForWindow(title);
    EXPECT_TRUE(id) << title;
    return id.value_or(0);
  }
  void activate(uint32_t id) { x.run({"xdotool", "windowactivate", "--sync", std::to_string(id)}); }

  TempDir tmp;
  std::string dataDir = tmp / "data";
  vanto::testing::XSession x;
  vanto::testing::DevServer server;
  std::unique_ptr<vanto::testing::PrivateBus> bus;
  std::unique_ptr<app::testing::LogindStandin> logind;
};

TEST_F(Desktop, LaunchSecondCopiesURLsAndSigterm) {
  // Written by a copy that ran from elsewhere before (a build tree): the
  // entry is made to start the copy that runs now.
  std::string autostart = tmp / "config/autostart/vanto.zarn.desktop";
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "config/autostart", 0755, &err));
  ASSERT_TRUE(common::writeFile(
      autostart, "[Desktop Entry]\nType=Application\nName=vanto.zarn\nExec=/old/tree/vanto\n", 0644,
      &err));
  auto app = start();
  std::string pid = std::to_string(app->pid());
  EXPECT_NE(log().find(" +0000 vanto.zarn dev started. db=" + dataDir +
                       "/vanto.db key=valid accessibility=granted\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(contents(dataDir + "/daemon.lock"), pid + "\n");
  {
    common::Db db;
    std::string err;
    ASSERT_TRUE(db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) << err;
    std::map<std::string, std::string> meta;
    common::Stmt q(db, "SELECT key, value FROM meta;");
    while (q.step() == SQLITE_ROW) meta[q.text(0)] = q.text(1);
    EXPECT_EQ(meta["pid"], pid);
    EXPECT_EQ(meta["accessibility"], "1");
    EXPECT_EQ(meta["version"], "dev");
    EXPECT_FALSE(meta["started_at"].empty());
  }
  EXPECT_NE(contents(autostart).find("\nExec=" + std::string(VANTO_BIN_DIR) + "/vanto\n"),
            std::string::npos)
      << contents(autostart);

  // A second copy, traced: it hands its URL over without touching the database.
  // (A sanitizer build's leak check cannot run under a tracer.)
  auto tracedEnv = env();
  tracedEnv["ASAN_OPTIONS"] = "detect_leaks=0";
  vanto::testing::Child traced(
      {"/usr/bin/strace", "-f", "-e", "trace=open,openat", "-o", tmp / "second.trace",
       std::string(VANTO_BIN_DIR) + "/vanto", "vantozarn://sites"},
      tracedEnv, tmp / "second.out", tmp / "second.err");
  EXPECT_EQ(traced.wait(20s), 0) << contents(tmp / "second.err");
  EXPECT_EQ(contents(tmp / "second.trace").find("vanto.db"), std::string::npos);
  EXPECT_NE(log().find("another instance is running (pid " + pid + "); quitting"),
            std::string::npos);
  EXPECT_TRUE(x.waitForWindow("Tracked Sites")) << log() << contents(tmp / "second.err");

  auto nope = launch({"vantozarn://nope"}, "nope");
  EXPECT_EQ(nope->wait(20s), 0);
  EXPECT_TRUE(waitLog("ignoring vantozarn://nope")) << log();

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);
  EXPECT_TRUE(waitLog("vanto.zarn stopped"));

  // Switched off by the user: a later launch leaves it off.
  ASSERT_EQ(::unlink(autostart.c_str()), 0);
  app = start();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);
  EXPECT_FALSE(common::pathExists(autostart));
}

// What a user's desktop does with a vantozarn: link once `make install` ran:
// xdg-open finds our entry by its scheme and runs it, and the running copy
// opens the window.
TEST_F(Desktop, InstalledCopyOpensVantozarnLinksFromXdgOpen) {
  const std::string prefix = tmp / "prefix";
  vanto::testing::Child install(
      {"/usr/bin/cmake", "--install", VANTO_BUILD_DIR, "--prefix", prefix}, {}, tmp / "install.out",
      tmp / "install.err");
  ASSERT_EQ(install.wait(120s), 0) << contents(tmp / "install.err");
  // What a user runs (the app starts the local server from beside itself),
  // and not the test server with its open control routes.
  for (const char* program :
       {"vanto", "vanto-cli", "vanto-cli-sync", "vanto-cli-upload", "vanto-server"})
    EXPECT_TRUE(common::isRegularFile(prefix + "/bin/" + program)) << program;
  EXPECT_FALSE(common::pathExists(prefix + "/bin/vanto-devserver"));
  vanto::testing::Child index({"/usr/bin/update-desktop-database", prefix + "/share/applications"},
                              {}, tmp / "index.out", tmp / "index.err");
  ASSERT_EQ(index.wait(60s), 0) << contents(tmp / "index.err");

  auto desktop = env();
  desktop["PATH"] = prefix + "/bin:/usr/bin:/bin";
  desktop["XDG_DATA_HOME"] = tmp / "home/.local/share";
  desktop["XDG_DATA_DIRS"] = prefix + "/share";
  // A desktop-neutral session: xdg-open takes its generic path.
  desktop["XDG_CURRENT_DESKTOP"] = std::nullopt;
  desktop["DESKTOP_SESSION"] = std::nullopt;
  ::unlink((dataDir + "/vanto.sock").c_str());
  vanto::testing::Child app({prefix + "/bin/vanto"}, desktop, tmp / "vanto.out", tmp / "vanto.err");
  ASSERT_TRUE(
      vanto::testing::eventually([&] { return common::pathExists(dataDir + "/vanto.sock"); }, 20s))
      << contents(tmp / "vanto.err");

  vanto::testing::Child opener({"/usr/bin/xdg-open", "vantozarn://settings"}, desktop,
                               tmp / "open.out", tmp / "open.err");
  EXPECT_EQ(opener.wait(30s), 0) << contents(tmp / "open.err");
  // The copy xdg-open started handed the link to the running one.
  EXPECT_TRUE(waitLog("another instance is running")) << log() << contents(tmp / "open.err");
  EXPECT_TRUE(x.waitForWindow("vanto.zarn Settings")) << log();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0);
}

TEST_F(Desktop, FrontXtermsBecomeRowsThatAreUploaded) {
  std::string err;
  ASSERT_TRUE(common::writeFile(dataDir + "/tracked", "debian-xterm\nScratchpad\n", 0644, &err));
  uint32_t one = xterm("first term"), two = xterm("second term");
  auto app = start();
  activate(one);
  EXPECT_TRUE(vanto::testing::eventually([&] { return hasRow("first term"); }, 20s))
      << log() << dump();
  activate(two);
  EXPECT_TRUE(vanto::testing::eventually([&] { return hasRow("second term"); }, 20s)) << log();

  // A new title splits the row.
  x.run({"xdotool", "set_window", "--name", "second term, renamed", std::to_string(two)});
  EXPECT_TRUE(vanto::testing::eventually([&] { return hasRow("second term, renamed"); }, 20s));
  auto seen = rows();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_FALSE(seen[seen.size() - 2].open);
  EXPECT_EQ(seen[seen.size() - 2].title, "second term");

  // A program no desktop entry describes is known by its window class.
  x.start({"xterm", "-name", "scratchpad", "-class", "Scratchpad", "-T", "no entry", "-e", "sleep",
           "600"});
  auto bare = x.waitForWindow("no entry");
  ASSERT_TRUE(bare);
  activate(*bare);
  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        for (const Row& r : rows())
          if (r.title == "no entry" && r.appID == "Scratchpad" && r.app == "Scratchpad")
            return true;
        return false;
      },
      20s))
      << dump();

  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        auto beats = server.heartbeats();
        return beats.is_array() && beats.size() >= 2;
      },
      30s))
      << server.log();

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);
  EXPECT_TRUE(allClosed());
  EXPECT_TRUE(waitLog("vanto.zarn stopped"));
}

// "~" in a terminal's title is $HOME, as in the shell that wrote it, even
// where the password database names another home (here it always does).
TEST_F(Desktop, TildeInTitlesIsTheHomeVariable) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "home/src/demo", 0755, &err));
  ASSERT_TRUE(common::writeFile(tmp / "home/src/demo/.vanto.zarn-project", "demo\n", 0644, &err));
  uint32_t term = xterm("~/src/demo");
  auto app = start();
  activate(term);
  auto project = [&] {
    common::Db db;
    std::string err;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return std::string();
    common::Stmt q(db, "SELECT project FROM heartbeat WHERE title = '~/src/demo';");
    return q.step() == SQLITE_ROW ? q.text(0) : std::string();
  };
  EXPECT_TRUE(vanto::testing::eventually([&] { return project() == tmp / "home/src/demo"; }, 20s))
      << project() << "\n"
      << dump() << log();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);
}

// The app's settings window in front, between two terminals: no row of the
// app's and no untracked time for it, even with the app ticked.
TEST_F(Desktop, OwnWindowsAreNeitherTrackedNorUntracked) {
  std::string err;
  ASSERT_TRUE(
      common::writeFile(dataDir + "/tracked", "debian-xterm\nvanto\nvanto.zarn\n", 0644, &err));
  uint32_t term = xterm("before settings");
  auto app = start();
  activate(term);
  ASSERT_TRUE(vanto::testing::eventually([&] { return hasRow("before settings"); }, 20s)) << log();
  EXPECT_EQ(launch({"vantozarn://settings"}, "second")->wait(20s), 0);
  auto settings = x.waitForWindow("vanto.zarn Settings");
  ASSERT_TRUE(settings) << log();
  activate(*settings);
  // Samples run at every change of the front window: one ran with the
  // settings in front before the terminal's second row can appear.
  ASSERT_TRUE(vanto::testing::eventually(
      [&] {
        auto pid = x.run({"xdotool", "getactivewindow", "getwindowpid"});
        return pid && std::stoi(*pid) == app->pid();
      },
      20s));
  x.run({"xdotool", "set_window", "--name", "after settings", std::to_string(term)});
  activate(term);
  ASSERT_TRUE(vanto::testing::eventually([&] { return hasRow("after settings"); }, 20s)) << log();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);

  for (const Row& r : rows()) EXPECT_EQ(r.appID, "debian-xterm") << dump();
  common::Db db;
  ASSERT_TRUE(db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) << err;
  common::Stmt q(db, "SELECT app_id || ' ' || seconds FROM untracked_day;");
  while (q.step() == SQLITE_ROW) ADD_FAILURE() << "untracked: " << q.text(0);
}

TEST_F(Desktop, SleepLockAndSessionChanges) {
  uint32_t term = xterm("sleepy term");
  auto app = start();
  activate(term);
  ASSERT_TRUE(vanto::testing::eventually([&] { return hasRow("sleepy term"); }, 20s)) << log();
  ASSERT_TRUE(vanto::testing::eventually([&] { return logind->inhibitorsHeld() == 1; }, 20s));

  ASSERT_TRUE(logind->prepareForSleep(true));
  EXPECT_TRUE(vanto::testing::eventually([&] { return logind->inhibitorsHeld() == 0; }, 20s));
  // The inhibitor goes only after the interval was closed.
  EXPECT_TRUE(allClosed());
  EXPECT_TRUE(waitLog("suspend (sleep)"));
  ASSERT_TRUE(logind->prepareForSleep(false));
  EXPECT_TRUE(waitLog("resume (wake)")) << log();
  EXPECT_TRUE(vanto::testing::eventually([&] { return logind->inhibitorsHeld() == 1; }, 20s));

  struct Step {
    std::function<bool()> act;
    std::string line;
  };
  for (const Step& step : std::vector<Step>{
           {[&] { return logind->lock(); }, "suspend (screen locked)"},
           {[&] { return logind->unlock(); }, "resume (screen unlocked)"},
           {[&] { return logind->setActive(false); }, "suspend (session inactive)"},
           {[&] { return logind->setActive(true); }, "resume (session active)"},
       }) {
    ASSERT_TRUE(step.act()) << step.line;
    EXPECT_TRUE(waitLog(step.line)) << log();
  }

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);
}

// Claude Code's transcripts under the user's home reach the database through
// the app's runs of vanto-cli sync (the first one 10 s after launch).
TEST_F(Desktop, AgentSyncBringsTranscriptsIn) {
  std::filesystem::create_directories(tmp / "home/.claude");
  std::filesystem::copy(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/claude-projects",
                        tmp / "home/.claude/projects", std::filesystem::copy_options::recursive);
  auto app = start();
  auto agentRows = [&] {
    common::Db db;
    std::string err;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return int64_t{0};
    common::Stmt q(db, "SELECT COUNT(*) FROM heartbeat WHERE source IS NOT NULL;");
    return q.step() == SQLITE_ROW ? q.int64(0) : int64_t{0};
  };
  EXPECT_TRUE(vanto::testing::eventually([&] { return agentRows() > 0; }, 60s)) << log();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(20s), 0);
}

// The app and vanto-cli against a real vanto-server, with a key made on its
// settings page: the app's rows and the CLI's agent events reach the
// dashboard, and the app's today, `vanto-cli today`, the server's today (what
// the tray shows while the server answers) and the dashboard agree.
TEST_F(Desktop, AppAndCliDeliverToVantoServerAndAgreeOnToday) {
  // The agent's events are dated up to five minutes back, and all of them must
  // fall on today's dashboard.
  const int64_t intoDay = std::time(nullptr) % 86400;
  if (intoDay > 86400 - 600 || intoDay < 600)
    GTEST_SKIP() << "the test's minutes would cross midnight";
  vanto::testing::ServerProcess vanto;
  ASSERT_TRUE(vanto.ok()) << vanto.error();
  vanto::testing::Browser browser(vanto.port());
  std::string key =
      vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
  ASSERT_FALSE(key.empty()) << browser.page();
  std::string err;
  ASSERT_TRUE(common::writeFile(dataDir + "/vanto.key", key + "\n", 0600, &err));
  ASSERT_TRUE(common::writeFile(tmp / "config/vanto.zarn/Vanto.json",
                                "{\"onboarded\": true, \"serverURL\": \"" + vanto.url() + "\"}",
                                0600, &err));
  // A project the terminal's title names by its path.
  const std::string project = tmp / "src/vanto";
  ASSERT_TRUE(common::makeDirs(project + "/server", 0755, &err));
  ASSERT_TRUE(common::writeFile(project + "/.vanto.zarn-project", "vanto\nmain\n", 0644, &err));
  uint32_t term = xterm(project);
  auto app = start();
  activate(term);
  ASSERT_TRUE(vanto::testing::eventually([&] { return hasRow(project); }, 20s)) << log() << dump();

  httplib::Client api("127.0.0.1", vanto.port());
  const httplib::Headers auth = {{"Authorization", vanto::testing::basicAuth(key)}};
  auto serverToday = [&] {
    auto res = api.Get("/api/v1/users/current/statusbar/today?timezone=UTC", auth);
    return res && res->status == 200 ? nlohmann::json::parse(res->body)["data"]["grand_total"]
                                     : nlohmann::json();
  };
  // A few seconds of work; then a wake from sleep closes the row and has the app upload at once.
  auto longest = [&] {
    common::Db db;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return int64_t{0};
    common::Stmt q(db, "SELECT coalesce(max(duration_ms), 0) FROM heartbeat;");
    return q.step() == SQLITE_ROW ? q.int64(0) : int64_t{0};
  };
  ASSERT_TRUE(vanto::testing::eventually([&] { return longest() >= 5000; }, 30s)) << dump();
  ASSERT_TRUE(logind->prepareForSleep(true));
  ASSERT_TRUE(waitLog("suspend (sleep)"));
  ASSERT_TRUE(logind->prepareForSleep(false));
  EXPECT_TRUE(
      vanto::testing::eventually([&] { return serverToday().value("total_seconds", 0) > 0; }, 30s))
      << "the app delivered nothing\n"
      << log();

  // An agent's events while the app runs, dated minutes back: a prompt, an
  // edit a minute later (the prompt reaches to it), and one more after a
  // longer pause (it reaches the app's first row, not the edit before it).
  std::map<std::string, std::optional<std::string>> cliEnv = env();
  cliEnv["ZARN_VANTO_SERVER"] = vanto.url();
  cliEnv["ZARN_VANTO_KEY"] = std::nullopt;
  const std::string cli = std::string(VANTO_BIN_DIR) + "/vanto-cli";
  const int64_t now = std::time(nullptr);
  const std::pair<int64_t, std::string> events[] = {
      {now - 300, ""}, {now - 240, "/server/Web.cpp"}, {now - 100, "/server/Report.cpp"}};
  for (const auto& [at, file] : events) {
    std::vector<std::string> args = {cli,       "beat",   "--tool",           "claude",
                                     "--force", "--time", std::to_string(at), "--project-folder",
                                     project};
    if (!file.empty()) args.insert(args.end(), {"--entity", project + file});
    vanto::testing::Child beat(args, cliEnv, tmp / "beat.out", tmp / "beat.err");
    ASSERT_EQ(beat.wait(20s), 0) << contents(tmp / "beat.err");
  }
  // The terminal's row since the wake grows for a few seconds more.
  auto lastAppRow = [&] {
    common::Db db;
    if (!db.open(dataDir + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return int64_t{0};
    common::Stmt q(db,
                   "SELECT coalesce(duration_ms, 0) FROM heartbeat WHERE source IS NULL "
                   "ORDER BY id DESC LIMIT 1;");
    return q.step() == SQLITE_ROW ? q.int64(0) : int64_t{0};
  };
  ASSERT_TRUE(vanto::testing::eventually([&] { return lastAppRow() >= 4000; }, 30s)) << dump();
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(20s), 0);
  // What the app left waiting goes up with the CLI.
  vanto::testing::Child upload({cli, "upload", "-v"}, cliEnv, tmp / "upload.out",
                               tmp / "upload.err");
  ASSERT_EQ(upload.wait(30s), 0) << contents(tmp / "upload.err");
  EXPECT_NE(contents(tmp / "upload.err").find(", 0 still queued"), std::string::npos)
      << contents(tmp / "upload.err");

  vanto::testing::Child today({cli, "today"}, cliEnv, tmp / "today.out", tmp / "today.err");
  ASSERT_EQ(today.wait(20s), 0) << contents(tmp / "today.err");
  std::string cliToday = contents(tmp / "today.out");
  int64_t appSeconds = 0;
  {
    // The tray's own count, from the app's database: what it shows before the server answers.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    app::Database db;
    ASSERT_TRUE(db.dbOpen(dataDir, dataDir + "/vanto.db"));
    appSeconds = app::todaySeconds(db, static_cast<double>(std::time(nullptr)));
  }
  nlohmann::json server = serverToday();
  ASSERT_TRUE(server.is_object());
  EXPECT_GT(appSeconds, 0);
  EXPECT_EQ(server["total_seconds"], appSeconds);
  EXPECT_EQ(server["text"], app::formatToday(appSeconds));
  EXPECT_EQ(cliToday, app::formatToday(appSeconds) + "\n");
  auto page = browser.get("/dashboard");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("id=\"work\">" + app::formatToday(appSeconds) + "<"),
            std::string::npos);
  for (const char* shown : {">vanto<", ">XTerm<", ">claude<", "2 files edited in vanto (2 edits)",
                            "server/<wbr>Web.cpp"})
    EXPECT_NE(page->body.find(shown), std::string::npos) << shown;
}

// The tray, docked in an XEmbed tray host at the screen's top right corner,
// with its menu open: written to build/screenshots/tray-menu.png to be looked at.
// Quit in the menu ends the app like SIGTERM.
TEST_F(Desktop, TrayMenuOpensOnRightClickAndQuits) {
  x.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
           "--height", "24", "--transparent", "false", "--tint", "0xdddddd"});
  auto app = start();
  auto todayRequests = [&] {
    int n = 0;
    auto requests = server.requests();
    if (requests.is_array())
      for (const auto& r : requests)
        n += r.value("path", "").find("statusbar/today") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(vanto::testing::eventually([&] { return todayRequests() >= 1; }, 20s));
  // Opening the menu refreshes the status, which asks the server for today's
  // time; the click is repeated until the icon has docked.
  int before = todayRequests();
  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        x.run({"xdotool", "mousemove", "1011", "11", "click", "3"});
        return vanto::testing::eventually([&] { return todayRequests() > before; }, 1s);
      },
      30s));
  std::string dir = std::string(VANTO_BIN_DIR) + "/../screenshots", err;
  ASSERT_TRUE(common::makeDirs(dir, 0755, &err)) << err;
  std::string png = dir + "/tray-menu.png";
  // The menu is drawn light below the tray: wait until that area is.
  EXPECT_TRUE(vanto::testing::eventually(
      [&] {
        if (!x.run({"import", "-window", "root", png})) return false;
        auto mean =
            x.run({"convert", png, "-crop", "200x60+820+30", "-format", "%[fx:mean]", "info:"});
        return mean && std::atof(mean->c_str()) > 0.5;
      },
      20s))
      << png;
  // Its last entry, Quit, ends the app through shutdown.
  x.run({"xdotool", "key", "Up", "Return"});
  EXPECT_EQ(app->wait(20s), 0);
  EXPECT_TRUE(waitLog("vanto.zarn stopped"));
}

}  // namespace
