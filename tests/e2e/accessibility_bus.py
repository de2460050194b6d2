"""A private D-Bus session with the AT-SPI accessibility bus, so the widget
texts of a program on an XDesktop can be read from outside."""

import os
import shutil
import subprocess
import tempfile

from owned_process import OwnedProcess
from startable import Startable
from waiting import wait_until

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
STARTUP_TIMEOUT = 20.0


class AccessibilityBus(Startable):
    """dbus-run-session around at-spi-bus-launcher, in one process group.

    env() adds the session bus and a private runtime folder (the launcher
    puts the accessibility bus's socket there, so two sessions never meet).
    """

    def __init__(self, desktop):
        self.desktop = desktop
        self.address = None
        self._runtime = None
        self._session = None
        self._log = None

    def env(self, base=None):
        env = self.desktop.env(base)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        env["XDG_RUNTIME_DIR"] = self._runtime
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return env

    def start(self):
        self._runtime = tempfile.mkdtemp(prefix="a11y-runtime-")
        env = self.desktop.env()
        env["XDG_RUNTIME_DIR"] = self._runtime
        self._log = open(os.path.join(self._runtime, "session.log"), "wb")
        self._session = OwnedProcess(
            ["dbus-run-session", "--", "sh", "-c",
             'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; '
             f'exec {LAUNCHER} --launch-immediately >&2'],
            env=env, stdout=subprocess.PIPE, stderr=self._log)
        self.address = self._read_address()
        wait_until(self._launcher_answers, timeout=STARTUP_TIMEOUT,
                   what="the accessibility bus launcher", interval=0.05)

    def stop(self):
        if self._session is not None:
            self._session.stop()
            self._session = None
        if self._log is not None:
            self._log.close()
            self._log = None
        if self._runtime is not None:
            shutil.rmtree(self._runtime, ignore_errors=True)
            self._runtime = None

    def _read_address(self):
        stdout = self._session.popen.stdout
        os.set_blocking(stdout.fileno(), False)
        line = b""

        def whole_line():
            nonlocal line
            chunk = stdout.read()
            if chunk:
                line += chunk
            return line.endswith(b"\n") or not self._session.running()

        wait_until(whole_line, timeout=STARTUP_TIMEOUT, what="the session bus address")
        address = line.decode().strip()
        if not address.startswith("unix:"):
            raise RuntimeError(f"dbus-run-session gave no address: {line!r}")
        return address

    def _launcher_answers(self):
        if not self._session.running():
            with open(self._log.name, "rb") as log:
                said = log.read().decode(errors="replace").strip()
            raise RuntimeError(f"the accessibility session ended at start: {said}")
        # Asking org.a11y.Bus itself before the launcher owns that name would
        # make the bus start a second launcher, and ours would then give up.
        asked = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"],
            env=self.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        return asked.returncode == 0 and b"boolean true" in asked.stdout
