"""What a dock hears of a program on a session bus: every Update signal of
com.canonical.Unity.LauncherEntry, read by dbus-monitor (dbus-bin) as it
arrives, with the time the test saw it."""

import subprocess
import threading
import time
from dataclasses import dataclass

from owned_process import OwnedProcess
from startable import Startable
from waiting import wait_until

STARTUP_TIMEOUT = 20.0
INTERFACE = "com.canonical.Unity.LauncherEntry"


@dataclass(frozen=True)
class Update:
    seen: float       # time.monotonic() when the listener read it
    uri: str          # the application's URI, "application://ID.desktop"
    properties: dict  # "progress": float, "progress-visible": bool, ...

    @property
    def visible(self):
        return self.properties.get("progress-visible")

    @property
    def progress(self):
        return self.properties.get("progress")


class LauncherEntryListener(Startable):
    """dbus-monitor on the bus at `address`, listening for the Update signal
    of any sender."""

    def __init__(self, address):
        self.address = address
        self._monitor = None
        self._reader = None
        self._lock = threading.Lock()
        self._updates = []
        self._monitoring = False

    def start(self):
        rule = f"type='signal',interface='{INTERFACE}',member='Update'"
        self._monitor = OwnedProcess(["dbus-monitor", "--address", self.address, rule],
                                     stdout=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # dbus-monitor says goodbye to its own name once it has become a
        # monitor: from then on every signal reaches it.
        wait_until(lambda: self._monitoring or not self._monitor.running(),
                   timeout=STARTUP_TIMEOUT, what="dbus-monitor to listen", interval=0.05)
        if not self._monitoring:
            raise RuntimeError("dbus-monitor ended at start")

    def stop(self):
        if self._monitor is not None:
            self._monitor.stop()
            self._monitor = None
        if self._reader is not None:
            self._reader.join(timeout=STARTUP_TIMEOUT)
            self._reader = None

    def updates(self, uri=None):
        """Every Update heard so far (for `uri` only, if given), in order."""
        with self._lock:
            return [u for u in self._updates if uri is None or u.uri == uri]

    def _read(self):
        block = None
        for raw in self._monitor.popen.stdout:
            line = raw.decode("utf-8", errors="replace").rstrip("\n")
            if not line.startswith(" "):
                if "member=NameLost" in line:
                    self._monitoring = True
                block = [] if f"interface={INTERFACE}; member=Update" in line else None
                continue
            if block is None:
                continue
            block.append(line)
            # The signal's dictionary closes at the message's own indentation.
            if line == "   ]":
                update = _parse(block)
                block = None
                if update is not None:
                    with self._lock:
                        self._updates.append(update)


def _value(text):
    """A value as dbus-monitor prints it: 'double 0.5', 'boolean true', ..."""
    kind, _, value = text.strip().partition(" ")
    value = value.strip()
    if kind == "double":
        return float(value)
    if kind == "boolean":
        return value == "true"
    if kind in ("int32", "uint32", "int64", "uint64"):
        return int(value)
    if kind == "string":
        return value.strip('"')
    return value


def _parse(lines):
    """An Update's arguments: its URI, then its a{sv} of properties."""
    seen = time.monotonic()
    uri = None
    properties = {}
    key = None
    for line in lines:
        text = line.strip()
        if uri is None and text.startswith("string "):
            uri = _value(text)
        elif text.startswith("string ") and key is None:
            key = _value(text)
        elif text.startswith("variant") and key is not None:
            properties[key] = _value(text[len("variant"):])
            key = None
    return None if uri is None else Update(seen, uri, properties)
