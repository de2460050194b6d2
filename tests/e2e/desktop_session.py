"""A desktop for driving a Qt program as its user would: a private X
desktop with a window manager, the accessibility bus, and the program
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

SNAPSHOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_snapshot.py")


class DesktopSession(Startable):
    def __init__(self):
        self.desktop = XDesktop()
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
        env["QT_QPA_PLATFORM"] = "xcb"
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


def flatten(tree):
    """Every node of a tree from accessible_tree, depth first."""
    for node in tree:
        yield node
        yield from flatten(node.get("children", []))
