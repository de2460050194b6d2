"""A private Wayland desktop: a headless weston on a socket of its own,
optionally with Xwayland, as a GNOME or KDE Wayland session offers it.

weston runs with WAYLAND_DEBUG=server, so every request a client sends it
is logged; the log is read as it comes and each line stamped with the time
the test saw it.
"""

import os
import re
import secrets
import shutil
import subprocess
import tempfile
import threading
import time

from owned_process import OwnedProcess, run_client
from startable import Startable
from waiting import wait_until

STARTUP_TIMEOUT = 20.0


class RequestLog:
    """weston's standard error, line by line: [(time.monotonic(), text)]."""

    def __init__(self, stream):
        self._lines = []
        self._lock = threading.Lock()
        self._stream = stream
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._stream:
            seen = time.monotonic()
            with self._lock:
                self._lines.append((seen, line.decode("utf-8", errors="replace").rstrip("\n")))

    def lines(self):
        with self._lock:
            return list(self._lines)

    def matches(self, pattern):
        """[(time seen, match)] for every line `pattern` (a regex) finds."""
        found = []
        for seen, text in self.lines():
            match = re.search(pattern, text)
            if match:
                found.append((seen, match))
        return found

    def join(self, timeout):
        self._reader.join(timeout=timeout)


class WaylandDesktop(Startable):
    """weston --backend=headless-backend.so in a private XDG_RUNTIME_DIR.

    env() gives what a desktop session gives its programs: XDG_RUNTIME_DIR
    and WAYLAND_DISPLAY, and DISPLAY too when Xwayland runs.
    """

    def __init__(self, *, xwayland=False, width=1920, height=1080):
        self.xwayland = xwayland
        self.width, self.height = width, height
        self.socket = f"comma2crlf-{secrets.token_hex(4)}"
        self.runtime_dir = None
        self.display = None
        self.log = None
        self._compositor = None

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["WAYLAND_DISPLAY"] = self.socket
        env["XDG_SESSION_TYPE"] = "wayland"
        if self.display is not None:
            env["DISPLAY"] = f":{self.display}"
        return env

    def start(self):
        self.runtime_dir = tempfile.mkdtemp(prefix="wayland-runtime-")  # mode 0700
        env = self.env()
        env["WAYLAND_DEBUG"] = "server"
        env.pop("WAYLAND_DISPLAY")  # weston's own parent compositor, if any
        args = ["weston", "--backend=headless-backend.so", f"--socket={self.socket}",
                f"--width={self.width}", f"--height={self.height}", "--idle-time=0"]
        if self.xwayland:
            args.append("--xwayland")
        self._compositor = OwnedProcess(args, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.log = RequestLog(self._compositor.popen.stderr)
        wait_until(self._listening, timeout=STARTUP_TIMEOUT, what="weston's socket",
                   interval=0.05)
        if self.xwayland:
            found = wait_until(lambda: self._ended_check() or self.log.matches(
                r"xserver listening on display :(\d+)"),
                timeout=STARTUP_TIMEOUT, what="Xwayland's display in weston's log",
                interval=0.05)
            self.display = int(found[0][1].group(1))
            wait_until(self._x_answers, timeout=STARTUP_TIMEOUT,
                       what=f"Xwayland on :{self.display}", interval=0.05)

    def stop(self):
        if self._compositor is not None:
            # weston's Xwayland is in its process group and goes with it.
            self._compositor.stop()
            self.log.join(timeout=5)
            self._compositor = None
        if self.runtime_dir is not None:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None

    def run_client(self, args, timeout=10.0):
        """Runs a client (an X one on Xwayland) to its end; returns its output."""
        return run_client(args, self.env(), timeout)

    def _ended_check(self):
        if not self._compositor.running():
            tail = "\n".join(text for _, text in self.log.lines()[-20:])
            raise RuntimeError(f"weston ended at start:\n{tail}")
        return None

    def _listening(self):
        self._ended_check()
        return os.path.exists(os.path.join(self.runtime_dir, self.socket))

    def _x_answers(self):
        self._ended_check()
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        return probe.returncode == 0
