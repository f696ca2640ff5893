// Runs the app's KWin script in node against a stand-in of KWin's script API,
// for the tests: `workspace` of Plasma 6 (windowActivated, activeWindow) or
// Plasma 5 (clientActivated, activeClient), windows with resourceClass,
// caption, pid and a captionChanged signal, and a callDBus that prints each
// call as one JSON line.
//
// Usage: node run_kwin_script.js SCRIPT plasma5|plasma6 STEPS
// STEPS is a JSON array of {"activate": {"resourceClass", "caption", "pid"}},
// {"activate": null} and {"caption": [windowIndex, text]}, windows being
// numbered in the order they were first activated.
'use strict';
const fs = require('fs');
const vm = require('vm');

function signal() {
  const handlers = [];
  return {
    connect(f) { handlers.push(f); },
    disconnect(f) {
      const i = handlers.indexOf(f);
      if (i < 0) throw new Error('not connected');
      handlers.splice(i, 1);
    },
    emit(...args) { for (const h of [...handlers]) h(...args); },
  };
}

const [scriptPath, flavour, stepsText] = process.argv.slice(2);
const plasma6 = flavour === 'plasma6';
const workspace = {};
const activated = signal();
if (plasma6) {
  workspace.windowActivated = activated;
  workspace.activeWindow = null;
} else {
  workspace.clientActivated = activated;
  workspace.activeClient = null;
}
const context = vm.createContext({
  workspace,
  callDBus: (...args) => process.stdout.write(JSON.stringify(args) + '\n'),
  console,
});
vm.runInContext(fs.readFileSync(scriptPath, 'utf8'), context, {filename: scriptPath});

const windows = [];
for (const step of JSON.parse(stepsText)) {
  if ('activate' in step) {
    let window = null;
    if (step.activate) {
      window = windows.find((w) => w.pid === step.activate.pid &&
                                   w.resourceClass === step.activate.resourceClass);
      if (!window) {
        window = Object.assign({captionChanged: signal()}, step.activate);
        windows.push(window);
      }
    }
    if (plasma6) workspace.activeWindow = window; else workspace.activeClient = window;
    activated.emit(window);
  } else if ('caption' in step) {
    const [index, text] = step.caption;
    windows[index].caption = text;
    windows[index].captionChanged.emit();
  }
}
