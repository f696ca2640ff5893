#pragma once
// What an upload needs to know about this installation: where to send, with
// which key, and how this machine names itself. Read once per `upload` command.

#include <string>

namespace cli::upload {

struct Config {
  std::string ServerURL;    // as configured; trailing "/" are dropped when a request is built
  std::string Key;          // may be empty or implausible: then nothing is sent
  std::string DeviceID;     // shared with the app through the device file
  std::string MachineName;  // the host name; empty when it cannot be read
  std::string Platform;     // "linux" or "darwin": the system we run on
  std::string AppVersion;   // the build's version, "dev" unless set
  std::string ServerFrom;   // where ServerURL came from, in words for `upload -v`
  // The port of this computer's server when ServerURL is its default, else 0:
  // the key goes there only while this OS user alone listens on it.
  int LocalPort = 0;
};

// Used when neither $ZARN_VANTO_SERVER nor the server file names a server;
// $ZARN_VANTO_LOCAL_PORT moves its port, as it does the app's.
inline constexpr const char* kDefaultServerURL = "http://localhost:8080";
inline constexpr int kDefaultServerPort = 8080;

// The device id in the file at `path`; when the file is missing, empty or
// blank, a new lowercase random UUID is written there (plus "\n", mode 0600).
// Fails only when that write fails.
bool deviceID(const std::string& path, std::string* id, std::string* err);

// Key: vanto.key, else $ZARN_VANTO_KEY. Server: $ZARN_VANTO_SERVER, else the
// server file, else this computer's server (kDefaultServerURL). All trimmed. Fails when the data
// directory or the device id cannot be had.
bool LoadConfig(Config* cfg, std::string* err);

}  // namespace cli::upload
