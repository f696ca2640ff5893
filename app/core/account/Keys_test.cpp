#include "app/core/account/Keys.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "common/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

TEST(Keys, PlausibleShapes) {
  struct Case {
    const char* key;
    bool plausible;
  } cases[] = {
      {"ABCD-EFGH-IJKL-MNOP-QRST-UVWX", true},
      {"  abcd-efgh-ijkl-mnop-qrst-uvwx\n", true},
      {"ABCD--EFGH-IJKL-MNOP-QRST-UVWX", true},   // doubled hyphen: no empty piece
      {"-ABCD-EFGH-IJKL-MNOP-QRST-UVWX-", true},  // stray hyphens at the ends
      {"ÄÖÜß-EFGH-IJKL-MNOP-QRST-UVWX", true},    // characters, not bytes
      {"e\xCC\x81"
       "fgh-EFGH-IJKL-MNOP-QRST-UVWX",
       true},  // e + combining accent is one
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
       "abc-EFGH-IJKL-MNOP-QRST-UVWX",
       true},  // thumbs up + skin tone
      {"ABCD-EFGH-IJKL-MNOP-QRST", false},
      {"ABCDE-EFGH-IJKL-MNOP-QRST-UVWX", false},
      {"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZAB", false},
      {"ABC-EFGH-IJKL-MNOP-QRST-UVWX", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlausibleKey(c.key), c.plausible) << c.key;
}

class KeysFiles : public ::testing::Test {
 protected:
  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), "/nonexistent");
  void write(const std::string& path, const std::string& data) {
    std::string err;
    ASSERT_TRUE(common::makeDirs(paths.dataDir, 0755, &err));
    ASSERT_TRUE(common::writeFile(path, data, 0600, &err)) << err;
  }
  std::string read(const std::string& path) {
    std::string data, err;
    common::readFile(path, &data, &err);
    return data;
  }
};

TEST_F(KeysFiles, KeyFileIsReadOnEveryCall) {
  EXPECT_FALSE(hasValidKey(paths)) << "missing file";
  write(paths.keyPath, "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n");
  EXPECT_TRUE(hasValidKey(paths));
  write(paths.keyPath,
        "\xEF\xBB\xBF"
        "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\r\n");
  EXPECT_TRUE(hasValidKey(paths)) << "a byte order mark is not part of the key";
  write(paths.keyPath, "ABCD-EFGH-IJKL-MNOP-QRST-UVW\xFF");
  EXPECT_FALSE(hasValidKey(paths)) << "not UTF-8";
  write(paths.keyPath, std::string("\0\1\2\3", 4));
  EXPECT_FALSE(hasValidKey(paths));
}

// The key last read is kept only while its file stays the same file with the
// same content: a rewrite in place (same size, same inode), a replacement and
// a removal are each seen at the next call. Kept only once the file has not
// changed for a while, so the test waits until it has.
TEST_F(KeysFiles, KeptKeyGivesWayToEveryChangeOfItsFile) {
  write(paths.keyPath, "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n");
  struct stat written {};
  ASSERT_EQ(::stat(paths.keyPath.c_str(), &written), 0);
  ASSERT_TRUE(
      vanto::testing::eventually([&] { return ::time(nullptr) > written.st_ctim.tv_sec + 3; }));
  EXPECT_EQ(readKey(paths), "ABCD-EFGH-IJKL-MNOP-QRST-UVWX");
  EXPECT_EQ(readKey(paths), "ABCD-EFGH-IJKL-MNOP-QRST-UVWX") << "kept";

  {
    int fd = ::open(paths.keyPath.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "WXYZ", 4, 0), 4);
    ::close(fd);
  }
  EXPECT_EQ(readKey(paths), "WXYZ-EFGH-IJKL-MNOP-QRST-UVWX") << "rewritten in place";
  ASSERT_TRUE(storeKey(paths, "QQQQ-EFGH-IJKL-MNOP-QRST-UVWX"));
  EXPECT_EQ(readKey(paths), "QQQQ-EFGH-IJKL-MNOP-QRST-UVWX") << "replaced";
  clearKey(paths);
  EXPECT_EQ(readKey(paths), "") << "removed";
  EXPECT_FALSE(hasValidKey(paths));
}

TEST_F(KeysFiles, StoreKeyTrimsWritesPrivatelyAndRefusesGarbage) {
  ASSERT_TRUE(storeKey(paths, "  abcd-EFGH-ijkl-MNOP-qrst-UVWX \n"));
  EXPECT_EQ(read(paths.keyPath), "abcd-EFGH-ijkl-MNOP-qrst-UVWX\n");
  struct stat st;
  ASSERT_EQ(::stat(paths.keyPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_FALSE(storeKey(paths, "ABCD-EFGH"));
  EXPECT_EQ(read(paths.keyPath), "abcd-EFGH-ijkl-MNOP-qrst-UVWX\n") << "left untouched";
  clearKey(paths);
  EXPECT_FALSE(common::pathExists(paths.keyPath));
  clearKey(paths);  // nothing to remove: ignored
}

TEST_F(KeysFiles, DeviceID) {
  write(paths.devicePath, "my-word\n");
  EXPECT_EQ(deviceID(paths), "my-word");

  write(paths.devicePath, "  \n");
  std::string made = deviceID(paths);
  EXPECT_TRUE(std::regex_match(
      made, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << made;
  EXPECT_EQ(read(paths.devicePath), made + "\n");
  EXPECT_EQ(deviceID(paths), made);

  // A device file that cannot be written: a fresh id every time.
  AppPaths blocked = AppPaths::resolve((tmp / "file/data").c_str(), "/nonexistent");
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "file", "", 0644, &err));
  EXPECT_NE(deviceID(blocked), deviceID(blocked));
}

TEST(Keys, AppVersionDefaultsToDev) {
  EXPECT_EQ(appVersion(), "dev");
}

}  // namespace
}  // namespace app
