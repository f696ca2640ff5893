// vanto: the tray application. main() only wires the parts together; what the
// app does lives in app/core.

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>

#include "app/core/Database.hpp"
#include "app/core/Log.hpp"
#include "app/core/Paths.hpp"
#include "app/platform/linux/LinuxPlatform.hpp"
#include "app/qt/QtSettingsStore.hpp"

#ifndef VANTO_VERSION
#define VANTO_VERSION "dev"
#endif

namespace {

int sigtermPipe[2] = {-1, -1};

void onSigterm(int) {
  char byte = 1;
  // Only async-signal-safe work here; the event loop picks the byte up.
  [[maybe_unused]] auto n = ::write(sigtermPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);

  app::LinuxPlatform platform;
  app::AppPaths paths = app::AppPaths::resolve(std::getenv("ZARN_VANTO_DIR"),
                                               platform.homeDirectory());
  app::QtSettingsStore settings;
  app::Logger logger(paths.logPath, settings);
  app::installLogger(&logger);

  app::Database database;
  if (!database.dbOpen(paths.dataDir, paths.dbPath)) {
    app::installLogger(nullptr);
    return 1;
  }

  // SIGTERM ends the app through the same path as Quit, so shutdown steps run.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigtermPipe) == 0) {
    auto* notifier = new QSocketNotifier(sigtermPipe[0], QSocketNotifier::Read, &qapp);
    QObject::connect(notifier, &QSocketNotifier::activated, &qapp, [&] {
      char byte;
      [[maybe_unused]] auto n = ::read(sigtermPipe[0], &byte, 1);
      qapp.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSigterm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
  }

  app::log("vanto.zarn " VANTO_VERSION " started. db=" + paths.dbPath);
  int rc = qapp.exec();

  database.checkpoint();
  app::log("vanto.zarn stopped");
  app::installLogger(nullptr);
  return rc;
}
