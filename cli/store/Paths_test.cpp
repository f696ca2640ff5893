#include "cli/store/Paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { oldMask = ::umask(022); }
  void TearDown() override { ::umask(oldMask); }
  TempDir tmp;
  mode_t oldMask;
};

TEST_F(PathsTest, EmptyVariableBehavesAsUnset) {
  ScopedEnv home("HOME", tmp.path());
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ScopedEnv dir("ZARN_VANTO_DIR", value);
    std::string err;
    EXPECT_EQ(DataDir(&err), tmp / ".vanto.zarn") << err;
  }
}

TEST_F(PathsTest, MissingDirectoryIsCreated0755WithParents) {
  ScopedEnv dir("ZARN_VANTO_DIR", tmp / "a/b/data");
  std::string err;
  EXPECT_EQ(StateDir(&err), tmp / "a/b/data/state") << err;
  struct stat st;
  ASSERT_EQ(::stat((tmp / "a/b/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((tmp / "a/b/data/state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The app and the CLI agree on the home: $HOME first, as every Linux program
// reads it, then the account's entry in the password database.
TEST_F(PathsTest, HomeIsTheVariableElseThePasswordDatabase) {
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string account = pw->pw_dir;
  for (auto [value, want] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {tmp.path(), tmp.path()}, {"", account}, {std::nullopt, account}}) {
    ScopedEnv home("HOME", value);
    EXPECT_EQ(common::homeDirectory(), want) << value.value_or("(unset)");
  }
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv dir("ZARN_VANTO_DIR", tmp / "data");
  std::string err;
  EXPECT_EQ(DataDir(&err), tmp / "data") << "the variable still wins";
}

TEST_F(PathsTest, UncreatableDirectoryIsAnError) {
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "file", "", 0644, &err));
  ScopedEnv dir("ZARN_VANTO_DIR", tmp / "file/data");
  EXPECT_EQ(DataDir(&err), "");
  EXPECT_NE(err.find("mkdir"), std::string::npos) << err;
  err.clear();
  EXPECT_EQ(StateDir(&err), "");
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace cli::store
