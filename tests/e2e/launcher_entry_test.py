"""The program's progress on the dock, as the dock hears it: the
com.canonical.Unity.LauncherEntry signals on the session bus of the
program's desktop (a private one, from dbus-run-session), while a run goes
at the pace the test sets, and at its end.

The input is a file, so that its size is known; the test sets the pace by
taking the output from a named pipe in its place, a little at a time: a run
can go no faster than its output is taken.
"""

import contextlib
import os
import select
import shutil
import signal
import socket
import tempfile
import threading
import time

from launcher_entry_listener import LauncherEntryListener
from owned_process import OwnedProcess
from startable import Startable
from program_under_test import (FAILURE_CAPTION, INPUT, OUTPUT, PATIENCE, START_BUTTON,
                                ProgramTestCase, converted, summary_for)
from waiting import wait_until

APPLICATION_URI = "application://cz.comma2crlf.Comma2crlf.desktop"
# At most this much of the output at a time, a hundredth of a second apart:
# however fast the machine, a run of the input below takes seconds (some
# 29 MiB of output at 6 MiB/s at most), and the run reports ten times a
# second.
TAKEN_AT_ONCE = 64 << 10
TAKING_INTERVAL = 0.01
# What the run may have read beyond the output taken: its own buffers and
# the pipe's.
READ_AHEAD = 8 << 20
# About 24 MiB of numbers, two commas every ten bytes.
PACED_INPUT = b"1,5;2,25\r\n" * (24 << 17)


class PacedOutput:
    """curve-out.txt as a named pipe, open for reading and writing (so that
    neither side waits for the other to open it), taken a little at a time."""

    def __init__(self, path):
        os.mkfifo(path)
        self._pipe = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.data = bytearray()
        self.taken = [(time.monotonic(), 0)]  # (time after a read, bytes by then)

    def take_some(self):
        """Takes what the pipe holds, up to TAKEN_AT_ONCE, after a pause."""
        time.sleep(TAKING_INTERVAL)
        if select.select([self._pipe], [], [], 0)[0]:
            try:
                self.data += os.read(self._pipe, TAKEN_AT_ONCE)
            except BlockingIOError:
                pass
            self.taken.append((time.monotonic(), len(self.data)))

    def taken_by(self, moment):
        return max(count for seen, count in self.taken if seen <= moment)

    def close(self):
        if self._pipe is not None:
            os.close(self._pipe)
            self._pipe = None


class LauncherEntryTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.listener = self.enterContext(LauncherEntryListener(self.session.accessibility.address))

    def updates(self):
        return self.listener.updates(APPLICATION_URI)

    def pace_output(self):
        output = PacedOutput(self.path(OUTPUT))
        self.addCleanup(output.close)
        return output

    def assert_rising_shares(self, shown, output, size):
        """Visible, between 0 and 1, never back, never ahead of the output
        taken by the time it was heard; and at least two of them."""
        self.assertGreaterEqual(len({u.progress for u in shown}), 2,
                                f"a run of seconds showed no rising share: {shown}")
        for before, update in zip([None, *shown], shown):
            self.assertTrue(update.visible, update)
            self.assertGreaterEqual(update.progress, 0.0, update)
            self.assertLess(update.progress, 1.0, update)
            if before is not None:
                self.assertGreaterEqual(update.progress, before.progress, "the share went back")
            # The output is 12 bytes for every 10 of the input.
            read_by_then = output.taken_by(update.seen) * 10 // 12 + READ_AHEAD
            self.assertLessEqual(update.progress * size, read_by_then,
                                 f"the share ran ahead of the output taken: {update}")

    def test_a_run_shows_its_share_rising_then_hides_it_at_the_summary(self):
        self.write_file(INPUT, PACED_INPUT)
        expected, commas, characters = converted(PACED_INPUT)
        output = self.pace_output()
        program, window = self.launch()

        self.click_start(window)
        deadline = time.monotonic() + 10 * PATIENCE
        while len(output.data) < len(expected):
            self.assertLess(time.monotonic(), deadline, "the output did not come")
            output.take_some()
        box = self.wait_for_box(program)

        self.assert_confirmation(box, summary_for(commas, characters))
        # Hidden before the box was shown, and nothing after it.
        updates = self.updates()
        self.assertTrue(updates, "the dock heard nothing of the run")
        self.assertFalse(updates[-1].visible, f"the progress stays at the summary: {updates[-1]}")
        self.assert_rising_shares(updates[:-1], output, len(PACED_INPUT))
        self.press_button(box, "Yes")
        self.assert_exits_with_zero(program)
        self.assertEqual(self.updates(), updates)
        self.assertEqual(bytes(output.data), expected)

    def test_a_failure_hides_the_progress_while_its_box_is_up_and_after(self):
        # The output's name goes while the run writes, once the dock shows
        # its progress: the run finds it gone, and fails.
        self.write_file(INPUT, PACED_INPUT)
        output = self.pace_output()
        program, window = self.launch()

        self.click_start(window)
        deadline = time.monotonic() + 10 * PATIENCE
        while not any(u.visible for u in self.updates()):
            self.assertLess(time.monotonic(), deadline, "the dock heard of no progress")
            output.take_some()
        os.unlink(self.path(OUTPUT))
        while self.box_of(program) is None:
            self.assertLess(time.monotonic(), deadline, "no box came")
            for _ in range(10):
                output.take_some()
        box = self.wait_for_box(program)

        self.assertEqual(box.caption, FAILURE_CAPTION)
        self.assertEqual([name for name, _ in box.buttons], ["OK"])
        updates = self.updates()
        self.assertFalse(updates[-1].visible, f"the progress stays with the failure: {updates[-1]}")
        self.assertTrue(any(u.visible for u in updates[:-1]))
        self.press_button(box, "OK")
        self.wait_for_box_gone(program, box)
        self.assertTrue(program.running(), "the window stays after a failure")
        self.assertEqual(self.updates(), updates, "the progress came back after the failure box")


class SilentBus(Startable):
    """A session bus that takes every connection and never says a word: a
    unix socket at `path`, its connections accepted and kept open, nothing
    read from them and nothing written."""

    def __init__(self, path):
        self.path = path
        self._socket = None
        self._accepting = None
        self._stopping = threading.Event()
        self._lock = threading.Lock()
        self._connections = []

    @property
    def address(self):
        return f"unix:path={self.path}"

    def connections(self):
        with self._lock:
            return len(self._connections)

    def start(self):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.bind(self.path)
        self._socket.listen(16)
        # accept() looks up now and then, so that stop() need not wait on it.
        self._socket.settimeout(0.05)
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

    def _accept(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._socket.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self._connections.append(connection)

    def stop(self):
        self._stopping.set()
        if self._accepting is not None:
            self._accepting.join(timeout=5.0)
        with self._lock:
            for connection in self._connections:
                connection.close()
        if self._socket is not None:
            self._socket.close()
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.path)


class BusOfItsOwnCase(ProgramTestCase):
    """The program started on the test's X desktop with no session bus but
    the one a case gives it."""

    def launch_without_bus(self, case, runtime, bus):
        """Starts the program with no bus but `bus`: (process, its home,
        its log)."""
        home = tempfile.mkdtemp(prefix="comma2crlf-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        # After the program: what it started in the home it was given.
        self.addCleanup(stop_processes_at_home, home)
        env = self.session.desktop.env()
        for name in ("DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                     "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        # A private home and runtime folder: no user's bus to find there.
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8",
                   **bus)
        log = os.path.join(self.logs, f"{case}.log")
        with open(log, "wb") as out:
            program = OwnedProcess([self.program_path], env=env, cwd=self.folder,
                                   stdout=out, stderr=out)
        self.addCleanup(program.stop)
        return program, home, log

    def run_to_the_summary(self, program, window, output, expected):
        """Presses Start, takes the output, and answers the summary."""
        x, y, width, height = START_BUTTON
        self.windows.click_in(window, x + width // 2, y + height // 2)
        deadline = time.monotonic() + 10 * PATIENCE
        while len(output.data) < len(expected):
            self.assertLess(time.monotonic(), deadline, "the output did not come")
            output.take_some()
        box = wait_until(lambda: self.box_of(program), timeout=PATIENCE, what="the summary")
        self.assertEqual(self.windows.title(box), "Confirm")
        self.windows.press_key(box, "Return")


class NoSessionBusTest(BusOfItsOwnCase):
    """The program on an X desktop with no session bus given to it: nothing
    for the dock to hear, and the run as it always is."""

    def test_a_run_without_a_session_bus_converts_exactly_and_says_nothing(self):
        # Long enough a run that it has progress to tell.
        data = PACED_INPUT[:len(PACED_INPUT) // 4]
        expected, _, _ = converted(data)
        runtime = tempfile.mkdtemp(prefix="comma2crlf-e2e-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        environments = {
            # On a bare X server libdbus starts a bus of its own through the
            # display (dbus-launch) for whoever asks first, and Qt's
            # accessibility does. It is no session's bus, and no dock
            # listens there: the progress stays off it.
            "no bus address": {},
            "an address nothing answers at": {
                "DBUS_SESSION_BUS_ADDRESS": f"unix:path={runtime}/no-bus"},
        }
        for case, bus in environments.items():
            with self.subTest(case):
                for name in os.listdir(self.folder):
                    os.unlink(self.path(name))
                self.write_file(INPUT, data)
                output = PacedOutput(self.path(OUTPUT))
                self.addCleanup(output.close)
                program, home, log = self.launch_without_bus(case, runtime, bus)

                window = wait_until(lambda: self.main_window_of(program), timeout=PATIENCE,
                                    what="the program's window")
                made_up = self.enterContext(contextlib.ExitStack())
                address = bus_made_up_for(home)
                heard = made_up.enter_context(LauncherEntryListener(address)) if address else None
                self.run_to_the_summary(program, window, output, expected)

                self.assert_exits_with_zero(program)
                self.assertEqual(bytes(output.data), expected)
                with open(log, "rb") as said:
                    self.assertEqual(said.read(), b"", "the program printed something")
                if heard is not None:
                    self.assertEqual(heard.updates(), [], "progress went to a bus made up for Qt")
                made_up.close()


class SilentSessionBusTest(BusOfItsOwnCase):
    """A session bus that takes the program's connections and never answers
    (a bus hung on something): the window shows as soon as with no bus at
    all, and a run converts, shows its summary and ends as ever.

    Qt's accessibility asks the session bus where the AT-SPI bus is, and
    waits for the answer as long as libdbus lets it, whatever the program
    does. Told the AT-SPI bus's address (here one where nothing listens),
    it asks the session bus nothing: what the window still waits for is
    then the program's own."""

    # Well above a start on a busy machine (0.3 s with no bus, 0.4 s with
    # this one, measured while another build ran),
    # well below any wait on the bus (libdbus's default for an answer is
    # 25 s; a Hello to this bus was still waiting after 200 s).
    WINDOW_WITHIN = 5.0

    def test_the_window_shows_at_once_and_a_run_ends_as_ever(self):
        runtime = tempfile.mkdtemp(prefix="comma2crlf-e2e-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        bus = self.enterContext(SilentBus(os.path.join(runtime, "silent-bus")))
        # Long enough a run that it has progress to tell.
        data = PACED_INPUT[:len(PACED_INPUT) // 4]
        expected, _, _ = converted(data)
        self.write_file(INPUT, data)
        output = PacedOutput(self.path(OUTPUT))
        self.addCleanup(output.close)

        started = time.monotonic()
        program, _, _ = self.launch_without_bus("silent bus", runtime, {
            "DBUS_SESSION_BUS_ADDRESS": bus.address,
            "AT_SPI_BUS_ADDRESS": f"unix:path={runtime}/no-accessibility-bus"})
        window = wait_until(lambda: self.main_window_of(program), timeout=PATIENCE,
                            what="the program's window")
        shown_after = time.monotonic() - started
        self.assertLess(shown_after, self.WINDOW_WITHIN,
                        f"the window waited {shown_after:.1f} s on a bus that never answers")

        self.run_to_the_summary(program, window, output, expected)
        self.assert_exits_with_zero(program)
        self.assertEqual(bytes(output.data), expected)
        self.assertGreater(bus.connections(), 0,
                           "the run told the bus nothing: the case tested nothing")


def bus_made_up_for(home):
    """The address of the bus that libdbus had dbus-launch start for a
    program with no bus, from the note dbus-launch leaves in its home; None
    where there is none."""
    notes = os.path.join(home, ".dbus", "session-bus")
    if not os.path.isdir(notes):
        return None
    for name in os.listdir(notes):
        with open(os.path.join(notes, name)) as note:
            for line in note:
                if line.startswith("DBUS_SESSION_BUS_ADDRESS="):
                    return line.split("=", 1)[1].strip().strip("'")
    return None


def stop_processes_at_home(home, grace=5.0):
    """Stops the processes whose home is `home`: a folder the test made for
    one program, so they are the program's (a bus dbus-launch started for
    it leaves the program's process group)."""
    marker = b"\0HOME=" + home.encode() + b"\0"

    def owned():
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if marker in b"\0" + environ.read():
                        found.append(int(entry))
            except OSError:
                pass
        return found

    for which in (signal.SIGTERM, signal.SIGKILL):
        for pid in owned():
            try:
                os.kill(pid, which)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while owned() and time.monotonic() < deadline:
            time.sleep(0.05)
