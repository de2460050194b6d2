#include "x11_window_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace comma2crlf::qt {
namespace {

struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

class Connection {
 public:
  explicit Connection(xcb_connection_t* connection) : connection_(connection) {}

  xcb_atom_t atom(std::string_view name) const {
    const auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The 32-bit items of a window's property of the given type; empty when the
  // property is missing.
  std::vector<std::uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
    const auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, 4096);
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    return {items, items + count};
  }

  xcb_window_t root_of(xcb_window_t window) const {
    const ReplyPointer<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
  }

  void send_to_window_manager(xcb_window_t root, xcb_window_t window, xcb_atom_t message) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = message;
    xcb_send_event(connection_, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
};

// A window manager that follows the EWMH names a check window on the root,
// and that window names itself again; a property left behind by a manager
// that has gone points to a window that no longer says so.
bool window_manager_runs(const Connection& x, xcb_window_t root) {
  const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
  const auto named = x.property(root, check, XCB_ATOM_WINDOW);
  if (named.size() != 1) return false;
  const auto confirmed = x.property(named[0], check, XCB_ATOM_WINDOW);
  return confirmed.size() == 1 && confirmed[0] == named[0];
}

}  // namespace

std::optional<QMargins> frame_extents_before_showing(QWidget& window) {
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!native || !native->connection()) return std::nullopt;
  const Connection x(native->connection());
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = x.root_of(id);
  if (root == XCB_WINDOW_NONE || !window_manager_runs(x, root)) return std::nullopt;
  const xcb_atom_t request = x.atom("_NET_REQUEST_FRAME_EXTENTS");
  const auto supported = x.property(root, x.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
  if (std::find(supported.begin(), supported.end(), request) == supported.end())
    return std::nullopt;

  const xcb_atom_t extents = x.atom("_NET_FRAME_EXTENTS");
  x.send_to_window_manager(root, id, request);
  // The answer is a property on our window; polling it keeps us off the
  // event queue, which belongs to Qt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    const auto sides = x.property(id, extents, XCB_ATOM_CARDINAL);
    if (sides.size() == 4) {
      // X counts device pixels, Qt's geometry logical ones.
      const qreal ratio = window.devicePixelRatioF();
      const auto side = [&](std::size_t i) { return qRound(static_cast<qreal>(sides[i]) / ratio); };
      return QMargins(side(0), side(2), side(1), side(3));  // left, right, top, bottom
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace comma2crlf::qt
