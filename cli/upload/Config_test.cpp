#include "cli/upload/Config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::upload {
namespace {

using vanto::testing::contents;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

void put(const std::string& path, const std::string& text) {
  std::string err;
  ASSERT_TRUE(common::writeFile(path, text, 0600, &err)) << err;
}

TEST(DeviceID, MadeOnceAsLowercaseUuid) {
  TempDir tmp;
  std::string id, again, err;
  ASSERT_TRUE(deviceID(tmp / "device", &id, &err)) << err;
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(contents(tmp / "device"), id + "\n");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "device").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(deviceID(tmp / "device", &again, &err));
  EXPECT_EQ(again, id);
}

TEST(DeviceID, ExistingContentIsTakenAsIsAndBlankIsReplaced) {
  TempDir tmp;
  std::string id, err;
  put(tmp / "device", "  my-laptop\n");
  ASSERT_TRUE(deviceID(tmp / "device", &id, &err));
  EXPECT_EQ(id, "my-laptop");
  EXPECT_EQ(contents(tmp / "device"), "  my-laptop\n") << "never rewritten";

  put(tmp / "device", " \n\t");
  ASSERT_TRUE(deviceID(tmp / "device", &id, &err));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(contents(tmp / "device"), id + "\n");
}

TEST(DeviceID, AWriteFailureIsAnError) {
  TempDir tmp;
  std::string err, id;
  ASSERT_EQ(::mkdir((tmp / "device").c_str(), 0755), 0);  // a directory where the file goes
  EXPECT_FALSE(deviceID(tmp / "device", &id, &err));
  EXPECT_NE(err.find("device"), std::string::npos) << err;
}

struct LoadConfigTest : ::testing::Test {
  TempDir tmp;
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp.path()};
  ScopedEnv key{"ZARN_VANTO_KEY", std::nullopt};
  ScopedEnv server{"ZARN_VANTO_SERVER", std::nullopt};
};

TEST_F(LoadConfigTest, KeyFileWinsOverTheEnvironment) {
  ScopedEnv envKey("ZARN_VANTO_KEY", " ENVK-EYEN-VKEY-ENVK-EYEN-VKEY ");
  Config cfg;
  std::string err;
  ASSERT_TRUE(LoadConfig(&cfg, &err)) << err;
  EXPECT_EQ(cfg.Key, "ENVK-EYEN-VKEY-ENVK-EYEN-VKEY") << "no key file: the variable, trimmed";

  put(tmp / "vanto.key", " \n");
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.Key, "ENVK-EYEN-VKEY-ENVK-EYEN-VKEY") << "a blank key file counts as none";

  put(tmp / "vanto.key", "FILE-KEYF-ILEK-EYFI-LEKE-YFIL\n");
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.Key, "FILE-KEYF-ILEK-EYFI-LEKE-YFIL");
}

TEST_F(LoadConfigTest, ServerFromEnvironmentThenFileThenDefault) {
  Config cfg;
  std::string err;
  ScopedEnv noPort("ZARN_VANTO_LOCAL_PORT", std::nullopt);
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.ServerURL, "http://localhost:8080");
  EXPECT_EQ(cfg.ServerFrom, "this computer's");
  EXPECT_EQ(cfg.LocalPort, 8080);
  for (auto [value, port] : {std::pair{"18081", 18081}, {"0", 8080}, {"80x", 8080}}) {
    ScopedEnv moved("ZARN_VANTO_LOCAL_PORT", value);
    ASSERT_TRUE(LoadConfig(&cfg, &err));
    EXPECT_EQ(cfg.ServerURL, "http://localhost:" + std::to_string(port)) << value;
    EXPECT_EQ(cfg.LocalPort, port) << value;
  }

  put(tmp / "server", "   \n");  // only white space: as if missing
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.ServerURL, "http://localhost:8080");

  // A server the user named, even this computer's, is not checked for its port's owners.
  put(tmp / "server", " http://localhost:8080 \n");
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.LocalPort, 0);

  put(tmp / "server", " https://file.example.com/ \n");
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.ServerURL, "https://file.example.com/");
  EXPECT_EQ(cfg.ServerFrom, "the server file");
  EXPECT_EQ(cfg.LocalPort, 0);

  {
    ScopedEnv blank("ZARN_VANTO_SERVER", "   ");
    ASSERT_TRUE(LoadConfig(&cfg, &err));
    EXPECT_EQ(cfg.ServerURL, "https://file.example.com/") << "spaces count as unset";
  }
  ScopedEnv env("ZARN_VANTO_SERVER", " https://env.example.com ");
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  EXPECT_EQ(cfg.ServerURL, "https://env.example.com");
  EXPECT_EQ(cfg.ServerFrom, "ZARN_VANTO_SERVER");
}

TEST_F(LoadConfigTest, IdentityOfThisMachine) {
  Config cfg;
  std::string err;
  ASSERT_TRUE(LoadConfig(&cfg, &err));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(cfg.MachineName, host);
  EXPECT_EQ(cfg.Platform, "linux");
  EXPECT_FALSE(cfg.AppVersion.empty());
  EXPECT_EQ(cfg.DeviceID + "\n", contents(tmp / "device"));
}

TEST_F(LoadConfigTest, FailsWhenTheDeviceFileCannotBeWritten) {
  ASSERT_EQ(::mkdir((tmp / "device").c_str(), 0755), 0);
  Config cfg;
  std::string err;
  EXPECT_FALSE(LoadConfig(&cfg, &err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace cli::upload
