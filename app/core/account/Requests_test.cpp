#include "app/core/account/Requests.hpp"

#include <gtest/gtest.h>

#include "app/core/account/Keys.hpp"
#include "app/core/testing/HostOnlyPlatform.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

using testing::HostOnlyPlatform;

TEST(ServerBaseURL, UserSettingThenTheClisServerThenBuildSettingThenThisComputers) {
  struct Case {
    const char* name;
    std::optional<SettingValue> setting;
    std::optional<std::string> env, file;
    const char* buildDefault;
    const char* want;
  } cases[] = {
      {"user setting, slashes trimmed", std::string("https://api.example.com//"), "https://e",
       "https://f", "https://b", "https://api.example.com"},
      {"slashes at the start go too", std::string("/http://a/"), {}, {}, "", "http://a"},
      {"empty user setting is used as it stands", std::string(""), {}, {}, "https://b", ""},
      {"wrong type reads as absent", true, {}, {}, "https://b/", "https://b"},
      {"the CLI's variable before its file",
       {},
       " https://e ",
       "https://f",
       "https://b",
       "https://e"},
      {"a blank variable is unset", {}, "  ", "https://f\n", "https://b", "https://f"},
      {"a blank file is none", {}, {}, " \n", "https://b", "https://b"},
      {"no setting, build setting", std::nullopt, {}, {}, "https://b", "https://b"},
      {"nothing set", std::nullopt, {}, {}, "", "http://localhost:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
    std::string err;
    if (c.file) ASSERT_TRUE(common::writeFile(tmp / "server", *c.file, 0600, &err));
    vanto::testing::ScopedEnv env("ZARN_VANTO_SERVER", c.env);
    testing::MemorySettingsStore settings;
    if (c.setting) settings.setValue("serverURL", *c.setting);
    EXPECT_EQ(serverBaseURL(settings, c.buildDefault, &paths), c.want);
  }
  vanto::testing::ScopedEnv port("ZARN_VANTO_LOCAL_PORT", "18080");
  EXPECT_EQ(serverBaseURL(testing::MemorySettingsStore{}, "", nullptr), "http://localhost:18080");
}

// A server saved in the app is vanto-cli's too; this computer's needs no file.
TEST(ServerBaseURL, StoredForBothPrograms) {
  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), "/nonexistent");
  testing::MemorySettingsStore settings;
  std::string file = tmp / "data/server", text, err;
  storeServerURL(settings, paths, "https://time.example.org/");
  EXPECT_EQ(settings.value("serverURL"), SettingValue(std::string("https://time.example.org/")));
  ASSERT_TRUE(common::readFile(file, &text, &err)) << err;
  EXPECT_EQ(text, "https://time.example.org\n");
  for (const char* local : {"", "http://localhost:8080"}) {
    storeServerURL(settings, paths, local);
    EXPECT_FALSE(common::pathExists(file)) << local;
  }
  EXPECT_EQ(serverBaseURL(settings, paths), "http://localhost:8080");
}

TEST(RequestURL, OnlyAbsoluteHttpURLs) {
  EXPECT_EQ(requestURL("http://127.0.0.1:9", kUploadPath),
            "http://127.0.0.1:9/api/v1/users/current/heartbeats.bulk");
  EXPECT_EQ(requestURL("https://a.example", kAccountPath),
            "https://a.example/api/v1/users/current");
  for (const char* bad :
       {"", "not a url", "localhost:8080", "ftp://a.example", "file://", "http://exa mple.com"}) {
    EXPECT_FALSE(requestURL(bad, kAccountPath)) << bad;
  }
}

TEST(RequestHeaders, EveryHeaderInOrder) {
  Identity id{"ABCD-EFGH-IJKL-MNOP-QRST-UVWX", "dev-1", "devbox", "1.2.3"};
  HttpHeaders want = {
      {"Content-Type", "application/json"},
      {"Authorization", "Basic QUJDRC1FRkdILUlKS0wtTU5PUC1RUlNULVVWV1g="},
      {"X-Device-Id", "dev-1"},
      {"X-Machine-Name", "devbox"},
      {"X-Platform", "linux"},
      {"X-App-Version", "1.2.3"},
      {"User-Agent", "vanto.zarn/1.2.3"},
  };
  EXPECT_EQ(requestHeaders(id), want);
  // Padding is kept; a non-ASCII key is encoded from its UTF-8 bytes.
  id.key = "é";
  EXPECT_EQ(requestHeaders(id)[1].second, "Basic w6k=");
}

TEST(TimeZone, ParameterAndSystemZone) {
  EXPECT_EQ(timeZoneParameter("Europe/Berlin"), "Europe/Berlin");
  EXPECT_EQ(timeZoneParameter("America/Argentina/Buenos_Aires"), "America/Argentina/Buenos_Aires");
  EXPECT_EQ(timeZoneParameter("Etc/GMT+5"), "Etc/GMT+5");
  EXPECT_EQ(timeZoneParameter("My Zone#1"), "My%20Zone%231");
  EXPECT_EQ(timeZoneParameter("Zürich"), "Z%C3%BCrich");
  EXPECT_EQ(timeZoneParameter("\xff"), "UTC");

  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {":/usr/share/zoneinfo/posix/Europe/Paris", "Europe/Paris"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(systemTimeZone(), c.want) << c.tz;
  }
  ScopedEnv unset("TZ", std::nullopt);
  EXPECT_FALSE(systemTimeZone().empty());
}

TEST(HeartbeatObject, FifteenKeysWithTimeAsNumber) {
  HeartbeatFields row;
  row.id = 7;
  row.ts = 1'800'000'000;
  row.counted = true;
  row.title = "main.cpp — vanto";
  nlohmann::json obj = heartbeatObject(row);
  EXPECT_EQ(obj.size(), 15u);
  EXPECT_EQ(obj["id"], 7);
  EXPECT_TRUE(obj["time"].is_number_float());
  EXPECT_EQ(obj["time"].get<double>(), 1'800'000'000.0);
  EXPECT_EQ(obj["duration_ms"], 0);
  EXPECT_EQ(obj["counted"], true);
  EXPECT_EQ(obj["agent_active"], false);
  EXPECT_EQ(obj["type"], "app");
  for (const char* key :
       {"entity", "app_id", "site", "site_url", "tool", "project", "repo", "branch"})
    EXPECT_EQ(obj[key], "") << key;
  EXPECT_EQ(obj["title"], "main.cpp — vanto");
}

TEST(RequestBuilder, ReadsKeyDeviceAndServerAtEveryBuild) {
  TempDir tmp;
  AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
  testing::MemorySettingsStore settings;
  HostOnlyPlatform platform;
  RequestBuilder builder(paths, settings, platform);

  settings.setValue("serverURL", std::string("not a url"));
  EXPECT_FALSE(builder.build("GET", kAccountPath));

  settings.setValue("serverURL", std::string("http://127.0.0.1:1/"));
  std::string err;
  ASSERT_TRUE(common::writeFile(paths.keyPath, "  AAAA-BBBB-CCCC-DDDD-EEEE-FFFF\n", 0600, &err));
  auto req = builder.build("PUT", kProfilePath, R"({"name":"x"})");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "PUT");
  EXPECT_EQ(req->url, "http://127.0.0.1:1/api/v1/users/current/profile");
  EXPECT_EQ(req->body, R"({"name":"x"})");
  Identity want{"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF", deviceID(paths), "devbox", appVersion()};
  EXPECT_EQ(req->headers, requestHeaders(want));

  clearKey(paths);
  req = builder.build("GET", kAccountPath);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->headers[1].second, "Basic ");
}

}  // namespace
}  // namespace app
