"""A desktop for driving a Qt program as its user would: a private desktop
(by default X with a window manager), the accessibility bus, and the program
started in a folder of the test's choosing."""

import json
import os
import subprocess
import sys

from accessibility_bus import AccessibilityBus
from owned_process import OwnedProcess
from startable import Startable
from x_desktop import XDesktop
from x_windows import XWindows

HERE = os.path.dirname(os.path.abspath(__file__))
SNAPSHOT = os.path.join(HERE, "atspi_snapshot.py")
PRESS = os.path.join(HERE, "atspi_press.py")


class DesktopSession(Startable):
    """`desktop` is an XDesktop (the default) or a WaylandDesktop; `platform`
    is the QT_QPA_PLATFORM the program gets, None to leave the choice to the
    program as a desktop session does; `program_env` adds variables."""

    def __init__(self, desktop=None, *, platform="xcb", program_env=None):
        self.desktop = desktop if desktop is not None else XDesktop()
        self.platform = platform
        self.extra_env = dict(program_env or {})
        self.accessibility = AccessibilityBus(self.desktop)
        self.windows = XWindows(self.desktop)
        self._programs = []

    def start(self):
        self.desktop.start()
        self.accessibility.start()

    def stop(self):
        for program in self._programs:
            program.stop()
        self._programs = []
        self.accessibility.stop()
        self.desktop.stop()

    def program_env(self):
        env = self.accessibility.env()
        # The bus keeps a runtime folder of its own; a compositor's socket
        # lies in the desktop's, as in a real session.
        desktop_runtime = getattr(self.desktop, "runtime_dir", None)
        if desktop_runtime:
            env["XDG_RUNTIME_DIR"] = desktop_runtime
        env.pop("QT_QPA_PLATFORM", None)
        if self.platform:
            env["QT_QPA_PLATFORM"] = self.platform
        env.update(self.extra_env)
        # Qt speaks AT-SPI only when told that a screen reader is wanted.
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.setdefault("LANG", "C.UTF-8")
        return env

    def launch(self, executable, cwd, log_path=None):
        """Starts the program in `cwd`, with its output going to `log_path`."""
        log = open(log_path, "wb") if log_path else subprocess.DEVNULL
        try:
            program = OwnedProcess([executable], env=self.program_env(), cwd=cwd,
                                   stdout=log, stderr=log)
        finally:
            if log_path:
                log.close()
        self._programs.append(program)
        return program

    def accessible_tree(self, pid, timeout=20.0):
        """The program's accessibility tree (see atspi_snapshot.py). Ask only
        while the program is idle: a busy program does not answer."""
        done = subprocess.run([sys.executable, SNAPSHOT, str(pid)],
                              env=self.accessibility.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
        if done.returncode != 0:
            raise RuntimeError("atspi_snapshot failed: "
                               + done.stderr.decode(errors="replace").strip()[-2000:])
        return json.loads(done.stdout)


    def press(self, pid, name, window=None, timeout=20.0):
        """Presses the showing push button `name` of the program (inside the
        window or dialog named `window`, if given) through AT-SPI. True once
        pressed, False when no such button is shown. Ask only while the
        program is idle."""
        args = [sys.executable, PRESS, str(pid), name] + ([window] if window else [])
        done = subprocess.run(args, env=self.accessibility.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
        if done.returncode not in (0, 3):
            raise RuntimeError("atspi_press failed: "
                               + done.stderr.decode(errors="replace").strip()[-2000:])
        return done.returncode == 0


def flatten(tree):
    """Every node of a tree from accessible_tree, depth first."""
    for node in tree:
        yield node
        yield from flatten(node.get("children", []))
