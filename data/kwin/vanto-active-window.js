// vanto.zarn's KWin script: tells the tray app which window is active, and
// its caption whenever that changes, so that the app can see the front
// window on KDE Plasma under Wayland, where KWin shows windows to nobody else.
// The app loads it over KWin's scripting interface and unloads it on exit.
//
// The pid goes as decimal text: script numbers reach D-Bus as doubles or as
// integers depending on the Qt version, and the app reads one signature.

var vantoService = "zarn.vanto.App";
var vantoPath = "/zarn/vanto/ActiveWindow";
var vantoInterface = "zarn.vanto.ActiveWindow";

var followed = null;

function reportWindow(window) {
  if (!window) {
    callDBus(vantoService, vantoPath, vantoInterface, "WindowActivated", "", "", "0");
    return;
  }
  callDBus(vantoService, vantoPath, vantoInterface, "WindowActivated",
           String(window.resourceClass || ""), String(window.caption || ""),
           String(window.pid > 0 ? Math.floor(window.pid) : 0));
}

function captionChanged() {
  reportWindow(followed);
}

function follow(window) {
  if (followed) {
    try {
      followed.captionChanged.disconnect(captionChanged);
    } catch (e) {
      // the window is already gone, and its signals with it
    }
  }
  followed = window || null;
  if (followed) followed.captionChanged.connect(captionChanged);
  reportWindow(followed);
}

// Plasma 6 names it windowActivated and activeWindow, Plasma 5
// clientActivated and activeClient.
if (workspace.windowActivated) {
  workspace.windowActivated.connect(follow);
  follow(workspace.activeWindow);
} else {
  workspace.clientActivated.connect(follow);
  follow(workspace.activeClient);
}
