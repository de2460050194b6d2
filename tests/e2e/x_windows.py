"""Looking at and driving the windows of one program from outside, as a user.

Speaks only X and the window manager's EWMH hints (xprop, xwininfo, xdotool,
wmctrl), so it serves any toolkit.
"""

import re
import subprocess
import threading
import time
from dataclasses import dataclass

from x_text import decode_text


@dataclass(frozen=True)
class Rect:
    x: int
    y: int
    width: int
    height: int


class WindowGone(Exception):
    pass


class XWindows:
    def __init__(self, desktop):
        self.desktop = desktop

    # --- properties -------------------------------------------------------

    def properties(self, window, formats):
        """Reads properties as lists of integers: {name: [values] or None}.

        `formats` maps each name to an xprop format such as "32c", "32x" or
        "8x" (bytes, so texts arrive undecoded whatever the locale).
        """
        target = ["-root"] if window == "root" else ["-id", str(window)]
        args = ["xprop", *target, "-notype"]
        for name, fmt in formats.items():
            args += ["-f", name, fmt]
        args += list(formats)
        done = subprocess.run(args, env=self.desktop.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10)
        if done.returncode != 0:
            raise WindowGone(f"{window}: {done.stderr.decode(errors='replace').strip()}")
        found = dict.fromkeys(formats)
        for line in done.stdout.decode("ascii", errors="replace").splitlines():
            # "NAME = 1, 2", or for windows "NAME: window id # 0x1, 0x2";
            # an absent property reads "NAME:  not found."
            match = re.match(r"(\w+)(?: = |: window id # ?)(.*)$", line)
            if match and match.group(1) in found:
                found[match.group(1)] = [int(v, 0) for v in
                                         re.findall(r"0x[0-9a-fA-F]+|\d+", match.group(2))]
        return found

    def text_property(self, window, name):
        value = self.properties(window, {name: "8x"})[name]
        return None if value is None else bytes(value).decode("utf-8", errors="replace")

    def title(self, window):
        return self.text_property(window, "_NET_WM_NAME")

    # --- finding a program's windows --------------------------------------

    def windows_of(self, pid):
        """The managed top-level windows whose _NET_WM_PID is `pid`, in the
        window manager's order (oldest first)."""
        clients = self.properties("root", {"_NET_CLIENT_LIST": "32x"})["_NET_CLIENT_LIST"] or []
        mine = []
        for window in clients:
            try:
                owner = self.properties(window, {"_NET_WM_PID": "32c"})["_NET_WM_PID"]
            except WindowGone:
                continue
            if owner == [pid]:
                mine.append(window)
        return mine

    def window_types(self, window):
        """The names in _NET_WM_WINDOW_TYPE, e.g. ["_NET_WM_WINDOW_TYPE_DIALOG"]."""
        out = self.desktop.run_client(["xprop", "-id", str(window), "-notype", "-f",
                                       "_NET_WM_WINDOW_TYPE", "32a", "_NET_WM_WINDOW_TYPE"])
        _, sep, rest = out.strip().partition(" = ")
        return [name.strip() for name in rest.split(",")] if sep else []

    def is_dialog(self, window):
        """A transient window (a message box) rather than a main window."""
        return bool(self.properties(window, {"WM_TRANSIENT_FOR": "32x"})["WM_TRANSIENT_FOR"]) \
            or "_NET_WM_WINDOW_TYPE_DIALOG" in self.window_types(window)

    # --- geometry ---------------------------------------------------------

    def client_rect(self, window):
        """The client area in screen coordinates (inside the frame)."""
        target = ["-root"] if window == "root" else ["-id", str(window)]
        out = self.desktop.run_client(["xwininfo", *target])
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", out, re.M))
        return Rect(int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))

    def screen_rect(self):
        return self.client_rect("root")

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame, or None."""
        value = self.properties(window, {"_NET_FRAME_EXTENTS": "32c"})["_NET_FRAME_EXTENTS"]
        return tuple(value) if value and len(value) == 4 else None

    def outer_rect(self, window):
        """The frame's outer rectangle: the client area plus the extents.
        (xdotool getwindowgeometry counts openbox's frame twice.)"""
        left, right, top, bottom = self.frame_extents(window) or (0, 0, 0, 0)
        inner = self.client_rect(window)
        return Rect(inner.x - left, inner.y - top,
                    inner.width + left + right, inner.height + top + bottom)

    def viewable(self, window):
        try:
            out = self.desktop.run_client(["xwininfo", "-id", str(window)])
        except RuntimeError:
            return False
        return "Map State: IsViewable" in out

    # --- acting as the user -------------------------------------------------

    def click(self, x, y):
        self.desktop.run_client(["xdotool", "mousemove", str(x), str(y),
                                 "click", "1"])

    def click_in(self, window, x, y):
        """Clicks at (x, y) of the window's client area."""
        origin = self.client_rect(window)
        self.click(origin.x + x, origin.y + y)

    def close(self, window):
        """Asks the window manager to close the window, as its close box does."""
        self.desktop.run_client(["wmctrl", "-i", "-c", hex(window)])

    def press_key(self, window, key):
        """Activates the window and types `key` to it (sent without --window,
        which would leave the key held down)."""
        self.desktop.run_client(["xdotool", "windowactivate", "--sync", str(window)])
        self.desktop.run_client(["xdotool", "key", key])


class TitleWatch:
    """Records every change of a window's title, as one property holds it
    (_NET_WM_NAME, or the legacy WM_NAME that older window managers and
    tools read), with the time it was seen, from a separate `xprop -spy`,
    without polling the program."""

    def __init__(self, desktop, window, name="_NET_WM_NAME"):
        self.changes = []  # (time.monotonic(), title)
        self._lock = threading.Lock()
        # xprop writes through stdio: line buffering makes each change
        # arrive as it happens. The bytes come with their type, and are
        # read as that type says (x_text), whatever the locale.
        self._spy = subprocess.Popen(
            ["stdbuf", "-oL", "xprop", "-id", str(window), "-spy", "-f", name, "8x", name],
            env=desktop.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._spy.stdout:
            seen = time.monotonic()
            # "NAME(TYPE) = 0x50, 0x6f"; an absent property reads "NAME:  not found."
            match = re.match(r"\w+\((\w+)\) = (.*)$", line.decode("ascii", errors="replace"))
            if not match:
                continue
            data = bytes(int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", match.group(2)))
            with self._lock:
                self.changes.append((seen, decode_text(match.group(1), data)))

    def snapshot(self):
        with self._lock:
            return list(self.changes)

    def latest(self):
        with self._lock:
            return self.changes[-1][1] if self.changes else None

    def stop(self):
        if self._spy.poll() is None:
            self._spy.kill()
        self._spy.wait(timeout=10)
        self._reader.join(timeout=10)
        self._spy.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
