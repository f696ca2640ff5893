// The owner's secret on disk: made once, reused while it can be trusted, and
// replaced (never trusted, never shown) when it cannot.

#include "server/LocalSecret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/Files.hpp"
#include "server/Secrets.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(LocalSecret, MadeOnceThenReused) {
  ASSERT_TRUE(server::initSecrets());
  TempDir dir;
  server::LocalSecret first, again;
  std::string err;
  ASSERT_TRUE(server::ensureLocalSecret(dir.path(), &first, &err)) << err;
  EXPECT_EQ(first.value, server::parseLocalSecret(first.value));
  EXPECT_EQ(first.replaced, "");
  EXPECT_EQ(modeOf(dir / "local-secret"), S_IFREG | 0600);
  ASSERT_TRUE(server::ensureLocalSecret(dir.path(), &again, &err)) << err;
  EXPECT_EQ(again.value, first.value);
  EXPECT_EQ(again.replaced, "");

  // A newline after it, as an editor leaves, is still the same secret.
  std::string upper(64, 'A');
  ASSERT_TRUE(common::writeFileAtomic(dir / "local-secret", upper + "\n", 0600, &err));
  ASSERT_TRUE(server::ensureLocalSecret(dir.path(), &again, &err)) << err;
  EXPECT_EQ(again.value, upper);
}

TEST(LocalSecret, AnUntrustedFileIsReplaced) {
  ASSERT_TRUE(server::initSecrets());
  const std::string good(64, 'a');
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    bool needsRoot = false;
  };
  auto file = [](std::string text, mode_t mode) {
    return [text, mode](const TempDir& d) {
      ASSERT_TRUE(common::writeFileAtomic(d / "local-secret", text, mode, nullptr));
    };
  };
  const Case cases[] = {
      {"empty", file("", 0600)},
      {"too short", file(good.substr(1), 0600)},
      {"too long", file(good + "a", 0600)},
      {"not hex", file(std::string(63, 'a') + "g", 0600)},
      {"two lines", file(good + "\n\n", 0600)},
      {"readable by others", file(good, 0644)},
      {"readable by the group", file(good, 0640)},
      {"a symbolic link",
       [&](const TempDir& d) {
         ASSERT_TRUE(common::writeFileAtomic(d / "elsewhere", good, 0600, nullptr));
         ASSERT_EQ(::symlink((d / "elsewhere").c_str(), (d / "local-secret").c_str()), 0);
       }},
      {"a directory",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "local-secret").c_str(), 0700), 0); }},
      {"another user's",
       [&](const TempDir& d) {
         ASSERT_TRUE(common::writeFileAtomic(d / "local-secret", good, 0600, nullptr));
         ASSERT_EQ(::chown((d / "local-secret").c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir dir;
    c.make(dir);
    server::LocalSecret secret;
    std::string err;
    bool made = server::ensureLocalSecret(dir.path(), &secret, &err);
    if (std::string(c.what) == "a directory") {
      // rename cannot put a file over a directory: an error, and nothing lost.
      EXPECT_FALSE(made);
      EXPECT_FALSE(err.empty());
      continue;
    }
    ASSERT_TRUE(made) << err;
    EXPECT_NE(secret.value, good);
    EXPECT_EQ(secret.value, server::parseLocalSecret(secret.value));
    EXPECT_FALSE(secret.replaced.empty());
    EXPECT_EQ(secret.replaced.find(good.substr(0, 8)), std::string::npos) << secret.replaced;
    EXPECT_EQ(modeOf(dir / "local-secret"), S_IFREG | 0600);
    std::string text;
    ASSERT_TRUE(common::readFile(dir / "local-secret", &text, &err));
    EXPECT_EQ(text, secret.value);
    if (std::string(c.what) == "a symbolic link") {
      ASSERT_TRUE(common::readFile(dir / "elsewhere", &text, &err));
      EXPECT_EQ(text, good) << "the link's target is left alone";
    }
  }
}

}  // namespace
