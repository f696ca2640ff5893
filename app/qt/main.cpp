// vanto: the tray application. main() only takes the single-instance lock and
// hands over to AppDelegate; what the app does lives in app/core.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/Log.hpp"
#include "app/core/Paths.hpp"
#include "app/core/life/CommandLine.hpp"
#include "app/core/life/ForwardSocket.hpp"
#include "app/core/life/SingleInstance.hpp"
#include "app/platform/linux/LinuxPlatform.hpp"
#include "app/qt/AppDelegate.hpp"
#include "app/qt/QtSettingsStore.hpp"

int main(int argc, char** argv) {
  // Before Qt takes the options it knows out of argv.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto answer = app::answerByItself(args)) {
    std::fputs(answer->text.c_str(), stdout);
    return answer->status;
  }

  std::string home = app::LinuxPlatform().homeDirectory();
  app::AppPaths paths =
      app::AppPaths::resolve(std::getenv("ZARN_VANTO_DIR"),
                             app::dataHome(home, app::LinuxPlatform::passwordDatabaseHome()));

  if (auto running = app::acquireSingleInstanceLock(paths)) {
    // The running copy opens what this launch was asked to; the database stays closed here.
    app::QtSettingsStore settings;
    app::Logger logger(paths.logPath, settings);
    app::installLogger(&logger);
    app::handOverToRunningCopy(app::forwardSocketPath(paths), *running, args);
    app::installLogger(nullptr);
    return 0;
  }

  QApplication qapp(argc, argv);
  QApplication::setApplicationName("vanto.zarn");
  // Wayland compositors name the app's windows by this: the app knows its own
  // windows by it where the desktop gives no process id.
  QGuiApplication::setDesktopFileName("vanto.zarn");
  // The windows come and go; the app lives in the tray until Quit or SIGTERM.
  QApplication::setQuitOnLastWindowClosed(false);

  app::QtSettingsStore settings;
  app::Logger logger(paths.logPath, settings);
  app::installLogger(&logger);

  int rc = 0;
  {
    app::qt::AppDelegate delegate(paths, home);
    if (delegate.launch(args)) {
      rc = qapp.exec();
      delegate.shutdown();
    } else {
      rc = 1;
    }
  }
  app::installLogger(nullptr);
  return rc;
}
