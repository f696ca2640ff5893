// The account key stays where it belongs: never in a log line, an error text,
// or the arguments and environment of the agent-sync child; the files that
// hold it or the device's id are owner-only whatever the umask.

#include <sys/stat.h>

#include <filesystem>

#include "tests/soak/AppDesktop.hpp"

namespace soak {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs `argv` under umask 0, so that only the program's own modes count.
std::optional<int> withoutUmask(const std::vector<std::string>& argv, const Env& env,
                                const std::string& out, const std::string& err) {
  std::vector<std::string> sh = {"/bin/sh", "-c", "umask 0; exec \"$@\"", "sh"};
  sh.insert(sh.end(), argv.begin(), argv.end());
  return vanto::testing::Child(sh, env, out, err).wait(120s);
}

TEST(Secrets, TheKeyIsInNoLogErrorArgumentOrEnvironment) {
  TempDir tmp;
  AppDesktop desk(tmp);
  std::string why;
  ASSERT_TRUE(desk.setUp(&why)) << why;
  const std::string key = desk.server().kKey;
  ASSERT_TRUE(desk.frontXterm("keyed"));

  // The app from a folder of its own, where vanto-cli is a wrapper noting how
  // it was started before it runs the real one.
  std::string bin = tmp / "bin";
  ASSERT_TRUE(common::makeDirs(bin, 0755, &why));
  std::filesystem::copy_file(kBin + "/vanto", bin + "/vanto");
  ASSERT_TRUE(common::writeFile(bin + "/vanto-cli",
                                "#!/bin/sh\n"
                                "printf '%s\\n' \"$0\" \"$@\" >> '" +
                                    tmp / "child.args" +
                                    "'\n"
                                    "env >> '" +
                                    tmp / "child.env" +
                                    "'\n"
                                    "exec '" +
                                    kBin + "/vanto-cli' \"$@\"\n",
                                0755, &why));
  // Claude Code data in the test's home, so that the app runs the agent sync.
  ASSERT_TRUE(common::makeDirs(tmp / "home/.claude/projects", 0700, &why)) << why;
  Env env = desk.env();
  env["ZARN_VANTO_SERVER"] = std::nullopt;  // the app's own setting names the server
  std::string dir = desk.dataDir();
  ::unlink((dir + "/vanto.sock").c_str());
  std::vector<std::string> sh = {"/bin/sh", "-c", "umask 0; exec \"$@\"", "sh", bin + "/vanto"};
  vanto::testing::Child app(sh, env, tmp / "vanto.out", tmp / "vanto.err");
  ASSERT_TRUE(vanto::testing::eventually(
      [&] { return desk.log().find("started") != std::string::npos; }, 30s));
  // A new title ends the first row, which the app's first upload, five
  // seconds after launch, then takes along.
  ASSERT_TRUE(vanto::testing::eventually(
      [&] { return count(desk.db(), "SELECT count(*) FROM heartbeat") > 0; }, 30s));
  ASSERT_TRUE(desk.retitle("keyed", "keyed again"));
  // The first agent sync runs ten seconds after launch; the upload meanwhile.
  ASSERT_TRUE(
      vanto::testing::eventually([&] { return common::pathExists(tmp / "child.env"); }, 60s))
      << desk.log();
  ASSERT_TRUE(
      vanto::testing::eventually([&] { return desk.server().heartbeats().size() > 0; }, 60s))
      << desk.log();
  EXPECT_EQ(modeOf(dir + "/vanto.sock") & 0777, 0600u);
  EXPECT_EQ(modeOf(dir + "/device"), 0600u);

  // The server no longer knows the key: the app says so without it.
  ASSERT_TRUE(desk.server().addAccount("ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ", "other@example.com"));
  ASSERT_TRUE(desk.server().fault({{"count", 1000}, {"status", 401}, {"body", "{}"}}));
  vanto::testing::Child second({bin + "/vanto", "vantozarn://settings"}, env, tmp / "second.out",
                               tmp / "second.err");
  EXPECT_EQ(second.wait(30s), 0);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(30s), 0);

  // The CLI, told off by the server, fails without repeating the key.
  ::unlink((dir + "/device").c_str());
  Env cliEnv = desk.env();
  cliEnv["ZARN_VANTO_STANDALONE"] = "1";
  EXPECT_EQ(withoutUmask({kBin + "/vanto-cli", "beat", "--tool", "shell", "--project-folder", "/w"},
                         cliEnv, tmp / "beat.out", tmp / "beat.err"),
            0)
      << contents(tmp / "beat.err");
  EXPECT_EQ(withoutUmask({kBin + "/vanto-cli", "upload", "-v"}, cliEnv, tmp / "upload.out",
                         tmp / "upload.err"),
            2);
  EXPECT_EQ(contents(tmp / "upload.err").rfind("upload: ", 0), 0u) << contents(tmp / "upload.err");
  EXPECT_EQ(modeOf(dir + "/device"), 0600u);
  EXPECT_EQ(modeOf(dir + "/vanto.key"), 0600u);

  struct Place {
    std::string name, text;
  };
  for (const Place& p :
       std::vector<Place>{{"the log", desk.log()},
                          {"the app's standard error", contents(tmp / "vanto.err")},
                          {"the child's arguments", contents(tmp / "child.args")},
                          {"the child's environment", contents(tmp / "child.env")},
                          {"the CLI's errors", contents(tmp / "upload.err")},
                          {"the CLI's output", contents(tmp / "upload.out")}}) {
    EXPECT_EQ(p.text.find(key), std::string::npos) << p.name << ":\n" << p.text;
    // Nor its Base64 form, as it goes into the Authorization header.
    EXPECT_EQ(p.text.find("QUJDRC1FRkdILUlKS0wtTU5PUC1RUlNULVVWV1"), std::string::npos) << p.name;
  }
  EXPECT_NE(contents(tmp / "child.args").find("sync"), std::string::npos);
}

}  // namespace
}  // namespace soak
