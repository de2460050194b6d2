"""The texts of the Linux program's message box, read from its accessibility
tree inside the emulated PC, whose Debian has no D-Bus daemon, no AT-SPI
and no pyatspi, only libdbus: the host carries in its own dbus-daemon and
gdbus. A box's caption is an X property, but its text is only in that tree.

One private bus serves as the program's session bus and as its
accessibility bus. Qt asks the session bus's org.a11y.Bus for the
accessibility bus's address, as at-spi-bus-launcher answers it on a
desktop; here a thread answers it, through libdbus. (Qt 6.4 takes the
address from AT_SPI_BUS_ADDRESS too, but says so before it listens, and
stays off.) QT_LINUX_ACCESSIBILITY_ALWAYS_ON stands for the desktop's
accessibility switch. No registry runs: the tree is read from the
program's own connection.
"""

import ast
import ctypes
import os
import re
import subprocess
import tempfile
import threading

from owned_process import OwnedProcess
from waiting import wait_until

ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"
# AT-SPI's role numbers, fixed by its interface.
ROLE_ALERT, ROLE_DIALOG, ROLE_LABEL = 2, 16, 29
# A gdbus call under qemu's emulation took well under a second here.
CALL_TIMEOUT = 20.0
BUS_TIMEOUT = 30.0
# A box holds an icon, a text, a button box and its buttons.
DEPTH = 8

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class _AddressAnswer(threading.Thread):
    """org.a11y.Bus on the bus at `address`: GetAddress gives `address`;
    any other call an error at once, so that no caller waits for it."""

    def __init__(self, address):
        super().__init__(daemon=True)
        self.address = address.encode()
        self.stopping = threading.Event()
        dbus = self.dbus = ctypes.CDLL("libdbus-1.so.3")
        for name in ("dbus_connection_open_private", "dbus_connection_pop_message",
                     "dbus_message_new_method_return", "dbus_message_new_error"):
            getattr(dbus, name).restype = ctypes.c_void_p
        dbus.dbus_message_get_no_reply.argtypes = [ctypes.c_void_p]
        dbus.dbus_message_get_type.argtypes = [ctypes.c_void_p]
        dbus.dbus_message_is_method_call.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                     ctypes.c_char_p]
        for name in ("dbus_message_new_method_return", "dbus_message_unref",
                     "dbus_connection_flush", "dbus_connection_close",
                     "dbus_connection_unref", "dbus_connection_pop_message"):
            getattr(dbus, name).argtypes = [ctypes.c_void_p]
        dbus.dbus_message_new_error.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        dbus.dbus_connection_send.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        dbus.dbus_connection_read_write.argtypes = [ctypes.c_void_p, ctypes.c_int]
        dbus.dbus_message_iter_init_append.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        dbus.dbus_message_iter_append_basic.argtypes = [ctypes.c_void_p, ctypes.c_int,
                                                        ctypes.c_void_p]
        # DBusError and DBusMessageIter are a few pointers and ints:
        # generous room, as their callers allocate them.
        error = ctypes.create_string_buffer(256)
        dbus.dbus_error_init(error)
        self.connection = dbus.dbus_connection_open_private(self.address, error)
        if (not self.connection or not dbus.dbus_bus_register(ctypes.c_void_p(self.connection),
                                                             error)
                or dbus.dbus_bus_request_name(ctypes.c_void_p(self.connection), b"org.a11y.Bus",
                                              4, error) != 1):
            raise AssertionError("could not take the name org.a11y.Bus on the private bus")

    def run(self):
        dbus, connection = self.dbus, self.connection
        METHOD_CALL = 1
        while not self.stopping.is_set() and dbus.dbus_connection_read_write(connection, 100):
            while message := dbus.dbus_connection_pop_message(connection):
                if dbus.dbus_message_is_method_call(message, b"org.a11y.Bus", b"GetAddress"):
                    reply = dbus.dbus_message_new_method_return(message)
                    place = ctypes.create_string_buffer(256)
                    dbus.dbus_message_iter_init_append(reply, place)
                    value = ctypes.c_char_p(self.address)
                    dbus.dbus_message_iter_append_basic(place, ord("s"), ctypes.byref(value))
                elif (dbus.dbus_message_get_type(message) == METHOD_CALL
                      and not dbus.dbus_message_get_no_reply(message)):
                    reply = dbus.dbus_message_new_error(
                        message, b"org.freedesktop.DBus.Error.UnknownMethod", b"only GetAddress")
                else:
                    reply = None
                if reply:
                    dbus.dbus_connection_send(connection, reply, None)
                    dbus.dbus_message_unref(reply)
                dbus.dbus_message_unref(message)
            dbus.dbus_connection_flush(connection)

    def stop(self):
        self.stopping.set()
        self.join(timeout=10)
        self.dbus.dbus_connection_close(self.connection)
        self.dbus.dbus_connection_unref(self.connection)


def _quoted(text):
    """The strings of a GVariant as gdbus prints it ('a', "it's")."""
    return [ast.literal_eval(token)
            for token in re.findall(r"'(?:[^'\\]|\\.)*'|\"(?:[^\"\\]|\\.)*\"", text)]


class AccessibilityBus:
    """A private bus for the program's accessibility tree, and calls on it
    through the carried gdbus. `carried` is the folder of the host's
    programs as power_cut.py's linux_program() runs them."""

    def __init__(self, carried):
        self.carried = carried
        self.folder = tempfile.mkdtemp(prefix="a11y-bus-")
        socket = os.path.join(self.folder, "bus")
        self.address = f"unix:path={socket}"
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(socket=socket))
        self.daemon = OwnedProcess(self._host_program("dbus-daemon", "--nofork",
                                                      f"--config-file={config}"))
        wait_until(lambda: os.path.exists(socket) or not self.daemon.running(),
                   timeout=BUS_TIMEOUT, what="the accessibility bus")
        if not self.daemon.running():
            raise AssertionError("dbus-daemon ended before its bus was up")
        self.answer = _AddressAnswer(self.address)
        self.answer.start()

    def env(self):
        """What the program needs to serve its tree on this bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def _host_program(self, name, *args):
        return [os.path.join(self.carried, "ld.so"),
                "--library-path", os.path.join(self.carried, "lib"),
                os.path.join(self.carried, "bin", name), *args]

    def close(self):
        self.answer.stop()
        self.daemon.stop()

    def call(self, destination, path, method, *args):
        """gdbus's printed reply, or None where the call failed (a name
        gone, an object without that interface)."""
        done = subprocess.run(
            self._host_program("gdbus", "call", "--address", self.address, "--dest", destination,
                               "--object-path", path, "--method", method, *args),
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=CALL_TIMEOUT)
        return done.stdout if done.returncode == 0 else None

    def _children(self, name, path):
        # One by one: Qt 6.4's GetChildren left out the box of the program's
        # root, which ChildCount counted.
        reply = self.call(name, path, "org.freedesktop.DBus.Properties.Get", ACCESSIBLE,
                          "ChildCount") or ""
        found = re.search(r"<(\d+)>", reply)
        children = []
        for index in range(int(found.group(1)) if found else 0):
            reply = self.call(name, path, f"{ACCESSIBLE}.GetChildAtIndex", str(index)) or ""
            children += re.findall(r"\('([^']*)', objectpath '([^']*)'\)", reply)
        return children

    def _role(self, name, path):
        reply = self.call(name, path, f"{ACCESSIBLE}.GetRole") or ""
        found = re.search(r"uint32 (\d+)", reply)
        return int(found.group(1)) if found else None

    def _name(self, name, path):
        reply = self.call(name, path, "org.freedesktop.DBus.Properties.Get", ACCESSIBLE, "Name")
        strings = _quoted(reply or "")
        return strings[0] if strings else ""

    def _labels(self, name, path, depth):
        texts = []
        for child_name, child in self._children(name, path):
            if self._role(child_name, child) == ROLE_LABEL and self._name(child_name, child):
                texts.append(self._name(child_name, child))
            if depth < DEPTH:
                texts += self._labels(child_name, child, depth + 1)
        return texts

    def box_texts(self, caption):
        """The texts of the shown box titled `caption`, or None while no
        program on the bus has such a box in its tree."""
        names = _quoted(self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.ListNames") or "")
        for name in (n for n in names if n.startswith(":")):
            for window_name, window in self._children(name, ROOT):
                if (self._role(window_name, window) in (ROLE_ALERT, ROLE_DIALOG)
                        and self._name(window_name, window) == caption):
                    return self._labels(window_name, window, 1)
        return None
