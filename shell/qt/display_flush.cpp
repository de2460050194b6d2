#include "display_flush.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QtGlobal>

// Qt 6.5 gives the wl_display through a public native interface; before it,
// only the platform's native interface (a private Qt header) knows it.
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <qpa/qplatformnativeinterface.h>
#endif

#include <wayland-client-core.h>

// Xlib last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>

namespace comma2crlf::qt {
namespace {

wl_display* wayland_display() {
  if (qGuiApp == nullptr) return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
  return native != nullptr ? native->display() : nullptr;
#else
  return nullptr;  // a Qt built without Wayland never runs on it
#endif
#else
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  return native != nullptr
             ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
             : nullptr;
#endif
}

}  // namespace

void push_out_to_display() {
  // Qt sends the legacy WM_NAME through Xlib, whose buffer sits in front of
  // the xcb connection: xcb_flush alone leaves the last WM_NAME behind.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // The offscreen platform answers to the X11 interface too, without a display.
  if (x11 != nullptr && x11->display() != nullptr) XFlush(x11->display());
  // Thread-safe in libwayland, and it only writes: Qt's own reading of the
  // connection is left alone. A full socket (EAGAIN) keeps the rest for the
  // next flush; nothing is lost.
  if (wl_display* display = wayland_display()) wl_display_flush(display);
}

}  // namespace comma2crlf::qt
