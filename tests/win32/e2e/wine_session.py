"""A private Wine for the end-to-end tests: its own prefix, made once per
build tree, and a wineserver of its own for the length of a test session.

Wine keeps helpers alive in a prefix (the server, explorer.exe, services):
they are ended with `wineserver -k` in this prefix only, never by name.
"""

import errno
import fcntl
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import time

from owned_process import OwnedProcess

PREFIX_TIMEOUT = 300.0
SERVER_TIMEOUT = 60.0
PROBE_TIMEOUT = 30.0


class WineUnavailable(Exception):
    """Wine cannot run the program on this machine."""


def _pe_machine(exe):
    with open(exe, "rb") as image:
        header = image.read(4096)
    (pe_offset,) = struct.unpack_from("<I", header, 0x3C)
    (machine,) = struct.unpack_from("<H", header, pe_offset + 4)
    return machine


def wine_for(exe):
    """(WINEARCH, loader) for a Windows program. The loaders are named
    directly: Debian's `wine` picks the 32-bit one whenever it is installed,
    even where the kernel cannot run it."""
    machine = _pe_machine(exe)
    if machine == 0x014C:
        return "win32", "/usr/lib/wine/wine"
    if machine == 0x8664:
        return "win64", "/usr/lib/wine/wine64"
    raise WineUnavailable(f"{exe} is not an x86 Windows program")


def _wineserver():
    for server in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver32"):
        if os.access(server, os.X_OK):
            return server
    raise WineUnavailable("Wine is not installed (scripts/install-deps.sh windows)")


class WinePrefix:
    """A prefix of the program's architecture, made once and reused."""

    def __init__(self, path, exe):
        self.path = path
        self.arch, self.loader = wine_for(exe)
        self.server = _wineserver()
        if not os.access(self.loader, os.X_OK):
            raise WineUnavailable(f"{self.loader} is missing (scripts/install-deps.sh windows)")

    def env(self, base):
        env = dict(base)
        env.update(WINEPREFIX=self.path, WINEARCH=self.arch, WINELOADER=self.loader,
                   WINESERVER=self.server, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   # File names pass through the locale's character set: never
                   # the caller's, which may be POSIX and then loses Czech names.
                   LC_ALL="C.UTF-8")
        env.pop("LANGUAGE", None)
        return env

    def prepare(self):
        """Makes the prefix unless a complete one is there; safe when several
        test runs start at once (a lock beside the prefix)."""
        ready = os.path.join(self.path, ".comma2crlf-ready")
        with open(self.path + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.exists(ready):
                return
            shutil.rmtree(self.path, ignore_errors=True)
            # Without a display; the explorer.exe it leaves has none either
            # and is ended with the server right after.
            env = self.env(os.environ)
            env.pop("DISPLAY", None)
            try:
                with open(self.path + ".log", "wb") as log:
                    made = subprocess.run([self.loader, "wineboot", "-i"], env=env,
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                          timeout=PREFIX_TIMEOUT)
            except OSError as refused:
                if refused.errno == errno.ENOEXEC:
                    raise WineUnavailable(f"this kernel cannot execute {self.loader} "
                                          "(test the windows-x64 preset here)") from refused
                raise
            self.stop_server(env)
            if made.returncode != 0:
                raise WineUnavailable(f"wineboot failed ({made.returncode}), see {self.path}.log")
            open(ready, "w").close()

    def stop_server(self, base):
        """Ends every Wine process of this prefix and waits until they are gone."""
        for option in ("-k", "-w"):
            subprocess.run([self.server, option], env=self.env(base), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=SERVER_TIMEOUT)


class WineSession:
    """Runs Windows programs under one wineserver, on the given X desktop
    (or on none, with desktop=None)."""

    def __init__(self, prefix, desktop):
        self.prefix = prefix
        self.desktop = desktop
        self._programs = []

    def env(self):
        if self.desktop is not None:
            return self.prefix.env(self.desktop.env())
        env = self.prefix.env(os.environ)
        env.pop("DISPLAY", None)
        return env

    def __enter__(self):
        self.prefix.prepare()
        # A server left by an earlier run may hold an explorer.exe bound to
        # another display, or to none: no window would show here.
        self.prefix.stop_server(self.env())
        # A persistent server with every standard stream closed, so that no
        # Wine helper it starts keeps a pipe of ours open.
        subprocess.run([self.prefix.server, "-p30"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=SERVER_TIMEOUT)
        return self

    def __exit__(self, *exc):
        for program in self._programs:
            program.stop()
        self.prefix.stop_server(self.env())

    def start(self, exe, cwd):
        """Starts a Windows program with `cwd` as its working folder."""
        program = OwnedProcess([self.prefix.loader, exe], env=self.env(), cwd=cwd)
        self._programs.append(program)
        return program

    def run(self, exe, *args, timeout=PROBE_TIMEOUT):
        """Runs a console program to its end; its standard output as text."""
        done = subprocess.run([self.prefix.loader, exe, *args], env=self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if done.returncode != 0:
            raise RuntimeError(f"{exe} {' '.join(args)} failed ({done.returncode}): "
                               f"{done.stdout.decode(errors='replace').strip()} "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode("utf-8")


def windows_path(path):
    """Wine shows the Linux file system as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WindowProbe:
    """window_probe.exe, run on the program's Wine server."""

    def __init__(self, session, exe):
        self.session = session
        self.exe = exe

    def look(self):
        """{"form": ... or None, "boxes": [...], "screen": [w, h]}"""
        return json.loads(self.session.run(self.exe, "look"))

    def hold(self, path):
        """Keeps `path` open for writing, sharing reads only, as another
        program would; a context manager."""
        return FileHold(self.session, self.exe, path)


class FileHold:
    def __init__(self, session, exe, path):
        self.holder = subprocess.Popen(
            [session.prefix.loader, exe, "hold", windows_path(path)], env=session.env(),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True)
        answer = self._first_line(PROBE_TIMEOUT)
        if answer != "held":
            self.release()
            raise RuntimeError(f"window_probe.exe could not hold {path}: {answer!r}")

    def _first_line(self, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        stream = self.holder.stdout
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stream], [], [], left)[0]:
                return f"no answer within {timeout} s"
            chunk = os.read(stream.fileno(), 64)
            if not chunk:
                break
            line += chunk
        return line.decode(errors="replace").strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()

    def release(self):
        """Closes the file: the holder ends when its standard input does."""
        if not self.holder.stdin.closed:
            self.holder.stdin.close()
        try:
            self.holder.wait(timeout=PROBE_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(self.holder.pid, signal.SIGKILL)
            self.holder.wait(timeout=PROBE_TIMEOUT)
        self.holder.stdout.close()
