// Heavy use of one data directory: the app samples and uploads to a server
// that drops connections, fails and dawdles, while twenty vanto-cli processes
// run at every moment — beats from twenty folders, Claude Code hooks on
// growing transcripts, opencode syncs on a growing database, uploads.
// Afterwards every event of the agents' files is in the database once, no
// command failed, nobody was told the database was locked, the server holds
// every uploaded row once, and the database is sound.

#include <fcntl.h>

#include <filesystem>
#include <random>

#include "tests/soak/AppDesktop.hpp"

namespace soak {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

constexpr int kClis = 20;
constexpr int kTranscripts = 6;

struct CliRun {
  std::string what;
  std::unique_ptr<vanto::testing::Child> child;
};

TEST(Load, TwentyClisBesideTheAppAndAFaultyServer) {
  TempDir tmp;
  AppDesktop desk(tmp);
  std::string why;
  ASSERT_TRUE(desk.setUp(&why)) << why;
  ASSERT_TRUE(desk.frontXterm("soak term"));
  auto& server = desk.server();

  std::vector<Transcript> transcripts;
  for (int i = 0; i < kTranscripts; ++i) {
    std::string dir = tmp / ("home/.claude/projects/-w-p" + std::to_string(i));
    ASSERT_TRUE(common::makeDirs(dir, 0755, &why)) << why;
    std::string session = "sess-" + std::to_string(i);
    transcripts.emplace_back(dir + "/" + session + ".jsonl", session, "/w/p" + std::to_string(i),
                             1797400000 + i * 100000);
    transcripts.back().append(3);
  }
  OpencodeDB opencode(tmp / "opencode.db", 1797400000000);
  opencode.append(3);
  Env env = desk.env();
  env["OPENCODE_DB"] = opencode.path();

  auto app = desk.start({{"OPENCODE_DB", opencode.path()}});
  ASSERT_TRUE(app);

  std::mt19937 random(std::random_device{}());
  auto command = [&](int slot, int* stdinFd) -> std::pair<std::string, std::vector<std::string>> {
    const std::string cli = kBin + "/vanto-cli";
    if (slot < 8)
      return {"beat",
              {cli, "beat", "--tool", "shell", "--project-folder",
               "/w/f" + std::to_string(random() % 20), "--force"}};
    if (slot < 8 + kTranscripts) {
      Transcript& t = transcripts[slot - 8];
      t.append(1 + random() % 4);
      std::string payload = tmp / ("hook" + std::to_string(slot));
      std::string err;
      EXPECT_TRUE(common::writeFile(payload, t.hookPayload(), 0600, &err)) << err;
      *stdinFd = ::open(payload.c_str(), O_RDONLY | O_CLOEXEC);
      return {"sync-claude", {cli, "sync-claude", "--hook"}};
    }
    if (slot < 17) {
      opencode.append(1 + random() % 3);
      return {"sync-opencode", {cli, "sync-opencode"}};
    }
    return {"upload", {cli, "upload"}};
  };

  // The server misbehaves in turns all through the run.
  const std::vector<nlohmann::json> faults = {
      {{"count", 2}, {"path", "/api/v1/users/current/heartbeats.bulk"}, {"close", true}},
      {{"count", 2},
       {"path", "/api/v1/users/current/heartbeats.bulk"},
       {"status", 500},
       {"body", "{}"}},
      {{"count", 2}, {"delay_ms", 1500}},
  };

  std::vector<CliRun> slots(kClis);
  std::map<std::string, int> runs;
  std::vector<std::string> failures, uploadRefusals;
  auto finish = [&](int slot) {
    CliRun& r = slots[slot];
    std::string n = std::to_string(slot);
    auto status = r.child->wait(120s);
    std::string err = contents(tmp / ("err" + n));
    ++runs[r.what];
    // An upload that meets an injected fault rightly fails with its prefix;
    // nothing else may fail, and nobody may hear of a locked database.
    if (r.what == "upload" && status == 2 && err.rfind("upload: ", 0) == 0 &&
        err.find("locked") == std::string::npos)
      uploadRefusals.push_back(err);
    else if (status != 0 || !err.empty())
      failures.push_back(r.what + " exited " + (status ? std::to_string(*status) : "never") + ": " +
                         err);
    r.child.reset();
  };

  const auto duration = longForm() ? 300s : 30s;
  const auto end = std::chrono::steady_clock::now() + duration;
  auto nextFault = std::chrono::steady_clock::now();
  size_t fault = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (std::chrono::steady_clock::now() >= nextFault) {
      EXPECT_TRUE(server.fault(faults[fault++ % faults.size()]));
      nextFault += 3s;
    }
    for (int slot = 0; slot < kClis; ++slot) {
      if (slots[slot].child) {
        if (!slots[slot].child->wait(0ms)) continue;
        finish(slot);
      }
      int in = -1;
      auto [what, argv] = command(slot, &in);
      std::string n = std::to_string(slot);
      slots[slot] = {what, std::make_unique<vanto::testing::Child>(argv, env, tmp / ("out" + n),
                                                                   tmp / ("err" + n), in)};
      if (in >= 0) ::close(in);
    }
    std::this_thread::sleep_for(10ms);
  }
  for (int slot = 0; slot < kClis; ++slot)
    if (slots[slot].child) finish(slot);

  for (const auto& f : failures) ADD_FAILURE() << f;
  for (const char* what : {"beat", "sync-claude", "sync-opencode", "upload"})
    EXPECT_GT(runs[what], 0) << what;
  EXPECT_LT(uploadRefusals.size(), static_cast<size_t>(runs["upload"]));

  // Whatever a hook held back under its limit, the next sync reads from the
  // offsets and cutoffs the runs left: nothing is missed, nothing read twice.
  for (std::vector<std::string> last :
       {std::vector<std::string>{"sync-claude"}, {"sync-opencode"}, {"upload"}}) {
    last.insert(last.begin(), kBin + "/vanto-cli");
    vanto::testing::Child c(last, env, tmp / "last.out", tmp / "last.err");
    EXPECT_EQ(c.wait(120s), 0) << last[1] << ": " << contents(tmp / "last.err");
    EXPECT_EQ(contents(tmp / "last.err"), "");
  }
  int64_t prompts = 0;
  for (const auto& t : transcripts) prompts += t.written();
  expectEachEventOnce(desk.db(), "claude-transcript", prompts);
  expectEachEventOnce(desk.db(), "opencode-db", opencode.written());

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0);
  // The interval the app recorded all along was its own to send while it ran;
  // closed now, it goes with the CLI.
  {
    vanto::testing::Child c({kBin + "/vanto-cli", "upload"}, env, tmp / "last.out",
                            tmp / "last.err");
    EXPECT_EQ(c.wait(120s), 0) << contents(tmp / "last.err");
  }
  std::string log = desk.log();
  EXPECT_EQ(log.find("locked"), std::string::npos) << log;
  EXPECT_GT(count(desk.db(), "SELECT count(*) FROM heartbeat WHERE source IS NULL"), 0);
  EXPECT_GT(count(desk.db(), "SELECT count(*) FROM heartbeat WHERE synced = 1 AND source IS NULL"),
            0)
      << log << server.log();
  expectUploadedOnce(server, desk.db());
  EXPECT_EQ(integrity(desk.db()), "ok");
}

}  // namespace
}  // namespace soak
