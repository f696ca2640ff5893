#include "cli/upload/Config.hpp"

#include <unistd.h>
#include <uuid/uuid.h>

#include <climits>
#include <cstdlib>

#include "cli/store/Paths.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

#ifndef VANTO_VERSION
#define VANTO_VERSION "dev"
#endif

namespace cli::upload {
namespace {

// Trimmed content of a file; a missing or unreadable file reads as empty.
std::string trimmedFile(const std::string& path) {
  std::string text, ignored;
  if (!common::readFile(path, &text, &ignored)) return "";
  return std::string(common::trimSpace(text));
}

std::string trimmedEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(common::trimSpace(v)) : "";
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// ZARN_VANTO_LOCAL_PORT when it holds a port number (the tests keep off
// 8080 with it), else kDefaultServerPort.
int localPort() {
  std::string v = trimmedEnv("ZARN_VANTO_LOCAL_PORT");
  if (v.empty()) return kDefaultServerPort;
  char* end = nullptr;
  long port = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || port < 1 || port > 65535) return kDefaultServerPort;
  return static_cast<int>(port);
}

}  // namespace

bool deviceID(const std::string& path, std::string* id, std::string* err) {
  std::string existing = trimmedFile(path);
  if (!existing.empty()) {
    *id = existing;
    return true;
  }
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  if (!common::writeFileAtomic(path, std::string(text) + "\n", 0600, err)) return false;
  *id = text;
  return true;
}

bool LoadConfig(Config* cfg, std::string* err) {
  std::string dir = store::DataDir(err);
  if (dir.empty()) return false;
  Config c;
  c.Key = trimmedFile(common::joinPath(dir, "vanto.key"));
  if (c.Key.empty()) c.Key = trimmedEnv("ZARN_VANTO_KEY");
  if (!deviceID(common::joinPath(dir, "device"), &c.DeviceID, err)) return false;
  c.ServerURL = trimmedEnv("ZARN_VANTO_SERVER");
  c.ServerFrom = "ZARN_VANTO_SERVER";
  if (c.ServerURL.empty()) {
    // The app writes this file when a server is saved in it.
    c.ServerURL = trimmedFile(common::joinPath(dir, "server"));
    c.ServerFrom = "the server file";
  }
  if (c.ServerURL.empty()) {
    c.LocalPort = localPort();
    c.ServerURL = "http://localhost:" + std::to_string(c.LocalPort);
    c.ServerFrom = "this computer's";
  }
  c.MachineName = hostName();
#ifdef __APPLE__
  c.Platform = "darwin";
#else
  c.Platform = "linux";
#endif
  c.AppVersion = VANTO_VERSION;
  *cfg = std::move(c);
  return true;
}

}  // namespace cli::upload
