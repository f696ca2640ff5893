// vanto-soak-writer: saves one of the app's files through the app's own code,
// so that a test can kill the save half-way (the app itself writes them from
// windows a test cannot drive step by step).
//
//   vanto-soak-writer key|tracked|sites|autostart VALUE
//
// ZARN_VANTO_DIR is the data directory, XDG_CONFIG_HOME holds the autostart
// entry; VALUE is the key, one tracked identifier, one site's name, or the
// program the entry starts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/life/LaunchAtLogin.hpp"
#include "app/core/sampling/TrackedApps.hpp"
#include "app/core/sampling/TrackedSites.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vanto-soak-writer key|tracked|sites|autostart VALUE\n", stderr);
    return 2;
  }
  const std::string what = argv[1], value = argv[2];
  const char* home = std::getenv("HOME");
  app::AppPaths paths = app::AppPaths::resolve(std::getenv("ZARN_VANTO_DIR"), home ? home : "");
  app::SystemClock clock;
  if (what == "key") return app::storeKey(paths, value) ? 0 : 1;
  if (what == "tracked") {
    app::TrackedApps(paths, clock).setTrackedApps({value, "org.gnome.Terminal"});
    return 0;
  }
  if (what == "sites") {
    app::TrackedSites(paths, clock).setTrackedSites({{value, "https://example.com"}});
    return 0;
  }
  if (what == "autostart") {
    std::string err;
    app::XdgAutostart entry(
        app::autostartEntryPath(std::getenv("XDG_CONFIG_HOME"), home ? home : ""), value);
    return entry.registerItem(&err) ? 0 : 1;
  }
  return 2;
}
