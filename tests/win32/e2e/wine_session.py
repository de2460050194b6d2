"""A private Wine for each test session: a prefix of its own, copied from the
build tree's (which scripts/wine-emulator.sh makes, with the loader and the
environment it chooses), and a wineserver of its own in it.

Wine keeps helpers alive in a prefix (the server, explorer.exe, services).
Every one of them in a session's prefix was started by the session, so
ending that prefix's server ends nothing else: neither the build tree's
server that the unit tests share nor another session's.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from owned_process import OwnedProcess

EMULATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "..", "..", "scripts", "wine-emulator.sh")
PREFIX_TIMEOUT = 600.0
SERVER_TIMEOUT = 60.0
PROBE_TIMEOUT = 30.0


class WineUnavailable(Exception):
    """Wine cannot run the program on this machine."""


class WinePrefix:
    """The build tree's prefix for a program, as scripts/wine-emulator.sh
    makes it (once, under its lock) and the environment it runs Wine with."""

    def __init__(self, exe):
        done = subprocess.run(["/bin/bash", EMULATOR, "--environment", exe],
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=PREFIX_TIMEOUT)
        if done.returncode != 0:
            raise WineUnavailable(done.stderr.decode(errors="replace").strip())
        self.wine_env = dict(line.split("=", 1)
                             for line in done.stdout.decode().splitlines() if "=" in line)
        self.path = self.wine_env["WINEPREFIX"]
        # With its places in memory fixed, as scripts/wine-emulator.sh starts
        # Wine and for the same reason: a randomly placed heap of the loader
        # now and then takes the page Wine must map at 0x7ffe0000.
        self.loader = ["setarch", "--addr-no-randomize", self.wine_env["WINELOADER"]]
        self.server = self.wine_env["WINESERVER"]

    def copy(self):
        """A new prefix beside this one, for one session: hard links to its
        files, which Wine only reads, and copies of the registry, which the
        server rewrites.

        The temporary folders are left out, and made anew empty: the unit
        tests, which run in this prefix meanwhile, make and remove their
        folders there, and a copy that met one vanishing failed."""
        private = tempfile.mkdtemp(prefix="wine-session-", dir=os.path.dirname(self.path))
        temporary = []

        def temporary_folders(folder, names):
            relative = os.path.relpath(folder, self.path).split(os.sep)
            left_out = [name for name in names
                        if (len(relative) == 3 and relative[:2] == ["drive_c", "users"]
                            and name == "Temp")
                        or (relative == ["drive_c", "windows"] and name.lower() == "temp")]
            temporary.extend(os.path.join(private, *relative, name) for name in left_out)
            return left_out

        shutil.copytree(self.path, private, symlinks=True, dirs_exist_ok=True,
                        copy_function=os.link, ignore=temporary_folders)
        for folder in temporary:
            os.mkdir(folder)
        for name in os.listdir(self.path):
            if name.endswith(".reg"):
                os.unlink(os.path.join(private, name))
                shutil.copy2(os.path.join(self.path, name), os.path.join(private, name))
        return private


class WineSession:
    """Runs Windows programs under a wineserver of its own, in a prefix of
    its own, on the given X desktop (or on none, with desktop=None)."""

    def __init__(self, prefix, desktop):
        self.prefix = prefix
        self.desktop = desktop
        self.path = None
        self._programs = []

    def env(self):
        if self.desktop is not None:
            env = self.desktop.env()
        else:
            env = dict(os.environ)
            env.pop("DISPLAY", None)
        env.update(self.prefix.wine_env, WINEPREFIX=self.path)
        env.pop("LANGUAGE", None)
        return env

    def __enter__(self):
        self.path = self.prefix.copy()
        try:
            # A persistent server with every standard stream closed, so that
            # no Wine helper it starts keeps a pipe of ours open.
            self._server("-p30")
        except BaseException:
            shutil.rmtree(self.path, ignore_errors=True)
            raise
        return self

    def __exit__(self, *exc):
        for program in self._programs:
            program.stop()
        # The session's own server and the helpers it started, and nothing else.
        self._server("-k")
        self._server("-w")
        shutil.rmtree(self.path, ignore_errors=True)

    def _server(self, option):
        subprocess.run([self.prefix.server, option], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=SERVER_TIMEOUT)

    def start(self, exe, cwd):
        """Starts a Windows program with `cwd` as its working folder."""
        program = OwnedProcess([*self.prefix.loader, exe], env=self.env(), cwd=cwd)
        self._programs.append(program)
        return program

    def run(self, exe, *args, timeout=PROBE_TIMEOUT):
        """Runs a console program to its end; its standard output as text."""
        done = subprocess.run([*self.prefix.loader, exe, *args], env=self.env(),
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

    def announce_taskbar_button(self):
        """Tells the program's main window that its taskbar button exists,
        as Explorer on Windows 7 and later does."""
        answer = self.session.run(self.exe, "announce-taskbar-button").strip()
        if answer != "announced":
            raise RuntimeError(f"window_probe.exe could not announce the button: {answer!r}")

    def answers(self, span_ms):
        """Asks the main window every tenth of a second, for `span_ms`,
        whether it answers as the desktop asks before it calls a window "Not
        Responding": {"answered": n, "unanswered": n, "hung": n}."""
        return json.loads(self.session.run(self.exe, "answers", str(span_ms),
                                           timeout=PROBE_TIMEOUT + span_ms / 1000))

    def pushed(self):
        """{"start": .., "box": ..}: whether Start and the box's button are
        held down; None where there is no such button or its window takes no
        messages."""
        return json.loads(self.session.run(self.exe, "pushed"))

    def hold(self, path):
        """Keeps `path` open for writing, sharing reads only, as another
        program would; a context manager."""
        return FileHold(self.session, self.exe, path)


class FileHold:
    def __init__(self, session, exe, path):
        self.holder = subprocess.Popen(
            [*session.prefix.loader, exe, "hold", windows_path(path)], env=session.env(),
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
