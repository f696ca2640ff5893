// vanto.zarn's GNOME Shell extension: serves the focused window's wm_class,
// title and pid on the session bus, inside the shell, because GNOME tells
// other programs nothing about windows under Wayland. The tray app calls Get
// once and then follows Changed; it believes only the owner of
// org.gnome.Shell, which is the connection this object is exported on.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const OBJECT_PATH = '/zarn/vanto/FocusedWindow';
const INTERFACE_XML = `<node>
  <interface name="zarn.vanto.FocusedWindow">
    <method name="Get">
      <arg type="s" direction="out" name="wmClass"/>
      <arg type="s" direction="out" name="title"/>
      <arg type="i" direction="out" name="pid"/>
    </method>
    <signal name="Changed">
      <arg type="s" name="wmClass"/>
      <arg type="s" name="title"/>
      <arg type="i" name="pid"/>
    </signal>
  </interface>
</node>`;

// What the app is told of a window; all empty when none has the focus.
function describe(window) {
  if (!window)
    return ['', '', 0];
  const pid = window.get_pid();
  return [window.get_wm_class() ?? '', window.get_title() ?? '', pid > 0 ? pid : 0];
}

export default class FocusedWindowExtension extends Extension {
  enable() {
    this._window = null;
    this._windowSignals = [];
    this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
    this._object.export(Gio.DBus.session, OBJECT_PATH);
    this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
    this._follow();
  }

  disable() {
    global.display.disconnect(this._focusSignal);
    this._focusSignal = 0;
    this._unfollow();
    this._object.unexport();
    this._object = null;
  }

  // The D-Bus method: the focused window now.
  Get() {
    return describe(this._window);
  }

  _follow() {
    this._unfollow();
    this._window = global.display.focus_window;
    if (this._window) {
      // A new title (a terminal's command, an editor's file) is news too.
      for (const property of ['title', 'wm-class']) {
        this._windowSignals.push(
            this._window.connect(`notify::${property}`, () => this._announce()));
      }
    }
    this._announce();
  }

  _unfollow() {
    if (this._window) {
      for (const id of this._windowSignals) {
        try {
          this._window.disconnect(id);
        } catch (e) {
          // the window is gone, and its signals with it
        }
      }
    }
    this._windowSignals = [];
    this._window = null;
  }

  _announce() {
    this._object?.emit_signal('Changed', new GLib.Variant('(ssi)', describe(this._window)));
  }
}
