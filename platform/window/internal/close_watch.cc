#include "platform/window/internal/close_watch.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace vistamorph::window {
namespace {

xcb_atom_t Intern(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
      connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

class CloseWatch : public QAbstractNativeEventFilter {
 public:
  explicit CloseWatch(xcb_connection_t* connection)
      : protocols_(Intern(connection, "WM_PROTOCOLS")),
        delete_window_(Intern(connection, "WM_DELETE_WINDOW")) {}

  bool nativeEventFilter(const QByteArray& type, void* message,
                         qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* client =
        static_cast<const xcb_client_message_event_t*>(message);
    if (client->type != protocols_ || client->format != 32 ||
        client->data.data32[0] != delete_window_ ||
        delete_window_ == XCB_ATOM_NONE) {
      return false;
    }
    // Without a modal dialog Qt delivers the request itself; the dialog's
    // own close is its own.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* widget = QWidget::find(client->window);
    if (modal == nullptr || widget == nullptr || widget == modal ||
        !widget->isWindow()) {
      return false;
    }
    // Closed from the loop, as the dialog's own loop runs it: the user's
    // close, which ends the batch once the dialog is done.
    QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget)] {
      if (window != nullptr) window->close();
    });
    return true;
  }

 private:
  xcb_atom_t protocols_;
  xcb_atom_t delete_window_;
};

}  // namespace

void WatchCloseRequests() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  // Lives as long as the application object, which removes it.
  static CloseWatch* watch = nullptr;
  delete watch;
  watch = new CloseWatch(x11->connection());
  qApp->installNativeEventFilter(watch);
}

}  // namespace vistamorph::window
