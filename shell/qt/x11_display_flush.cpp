#include "display_flush.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

// Xlib last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>

namespace comma2crlf::qt {

void push_out_to_x_server() {
  // Qt sends the legacy WM_NAME through Xlib, whose buffer sits in front of
  // the xcb connection: xcb_flush alone leaves the last WM_NAME behind.
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // The offscreen platform answers to the X11 interface too, without a display.
  if (native == nullptr) return;
  if (Display* display = native->display()) XFlush(display);
}

}  // namespace comma2crlf::qt
