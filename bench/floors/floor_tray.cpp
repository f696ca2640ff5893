// The floor of the idle-app benchmark: the least any tray tracker of the front
// window does. A tray icon with a menu, and every 2 seconds the active
// window (_NET_ACTIVE_WINDOW) and its title (_NET_WM_NAME) read over xcb.
// Prints "event loop" once its event loop runs, for the launch figure.

#include <xcb/xcb.h>

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr), free);
  return reply ? reply->atom : XCB_ATOM_NONE;
}

// The property's bytes, empty when the window has none.
QByteArray property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr),
      free);
  if (!reply) return {};
  return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                    xcb_get_property_value_length(reply.get()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
  const xcb_atom_t wmName = atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

  QMenu menu;
  menu.addAction("Quit", &app, &QApplication::quit);
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::darkCyan);
  QSystemTrayIcon tray{QIcon(pixmap)};
  tray.setContextMenu(&menu);
  tray.show();

  QString title;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QByteArray id = property(c, root, active, XCB_ATOM_WINDOW);
    if (id.size() < 4) return;
    xcb_window_t window;
    memcpy(&window, id.constData(), sizeof window);
    title = QString::fromUtf8(property(c, window, wmName, utf8));
  });
  timer.start(2000);
  QTimer::singleShot(0, [] {
    std::puts("event loop");
    std::fflush(stdout);
  });
  int rc = app.exec();
  xcb_disconnect(c);
  return rc;
}
