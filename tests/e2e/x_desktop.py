"""A private X desktop: Xvfb on a free display, with openbox as window manager.

Nothing here knows about the toolkit of the program under test, so the same
desktop serves a Qt program and a Windows program under Wine.
"""

import os
import secrets
import shutil
import subprocess
import tempfile

from owned_process import OwnedProcess, run_client
from startable import Startable
from waiting import wait_until

SCREEN = (1280, 1024)
STARTUP_TIMEOUT = 20.0


def _display_taken(number):
    return (os.path.exists(f"/tmp/.X11-unix/X{number}")
            or os.path.exists(f"/tmp/.X{number}-lock"))


def _lock_owner(number):
    try:
        with open(f"/tmp/.X{number}-lock") as lock:
            return int(lock.read().strip())
    except (OSError, ValueError):
        return None


class XDesktop(Startable):
    """Xvfb (-noreset) and, unless window_manager is False, openbox.

    Use as a context manager; env() gives the environment a client needs
    (DISPLAY, XAUTHORITY). Only the processes started here are stopped.
    """

    def __init__(self, *, window_manager=True, first_display=90, screen=SCREEN):
        self.window_manager = window_manager
        self.screen = screen  # width, height in pixels
        self.first_display = first_display
        self.display = None
        self._home = None
        self._server = None
        self._wm = None

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
            env.pop(name, None)
        env["DISPLAY"] = f":{self.display}"
        env["XAUTHORITY"] = self._authority
        return env

    def start(self):
        self._home = tempfile.mkdtemp(prefix="x-desktop-")
        self._authority = os.path.join(self._home, "Xauthority")
        open(self._authority, "w").close()
        self._start_server()
        if self.window_manager:
            self._start_window_manager()

    def stop(self):
        for process in (self._wm, self._server):
            if process is not None:
                process.stop()
        self._wm = self._server = None
        if self._home is not None:
            shutil.rmtree(self._home, ignore_errors=True)
            self._home = None

    def run_client(self, args, timeout=10.0):
        """Runs an X client to its end; returns its standard output as text."""
        return run_client(args, self.env(), timeout)

    def _start_server(self):
        # Another test run may pick the same free display at the same moment;
        # the lock file says whose server won, and the loser moves on.
        for number in range(self.first_display, self.first_display + 200):
            if _display_taken(number):
                continue
            self.display = number
            cookie = secrets.token_hex(16)
            subprocess.run(["xauth", "-q", "-f", self._authority, "add",
                            f":{number}", ".", cookie],
                           check=True, stdin=subprocess.DEVNULL, timeout=10)
            server = OwnedProcess(
                ["Xvfb", f":{number}", "-noreset", "-nolisten", "tcp",
                 "-auth", self._authority, "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24"])
            if self._wait_for_server(server, number):
                self._server = server
                return
            server.stop()
        raise RuntimeError("no free X display found")

    def _wait_for_server(self, server, number):
        def answered():
            if not server.running():
                return "exited"
            if _lock_owner(number) != server.pid:
                return None
            probe = subprocess.run(["xprop", "-root", "_XKB_RULES_NAMES"],
                                   env=self.env(), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=10)
            return "ready" if probe.returncode == 0 else None

        return wait_until(answered, timeout=STARTUP_TIMEOUT,
                          what=f"Xvfb on :{number}", interval=0.05) == "ready"

    def _start_window_manager(self):
        # openbox reads its rc.xml from XDG_CONFIG_HOME first: an empty one
        # of our own keeps a developer's settings out of the measurements.
        env = self.env()
        env["XDG_CONFIG_HOME"] = os.path.join(self._home, "config")
        env["HOME"] = self._home
        self._wm = OwnedProcess(["openbox", "--sm-disable"], env=env)
        wait_until(lambda: not self._wm.running() or self._wm_check_window(),
                   timeout=STARTUP_TIMEOUT, what="openbox to manage the screen",
                   interval=0.05)
        if not self._wm.running():
            raise RuntimeError("openbox exited at start")

    def _wm_check_window(self):
        out = self.run_client(["xprop", "-root", "-notype", "-f",
                               "_NET_SUPPORTING_WM_CHECK", "32x",
                               "_NET_SUPPORTING_WM_CHECK"])
        return "0x" in out
