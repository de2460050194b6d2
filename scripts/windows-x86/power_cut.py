"""One run of comma2crlf through its window inside the emulated PC, up to
its summary box, which the host answers by cutting the power: the moment
the box is seen, a line goes out on the second serial port, and this waits
for the end. Whatever else it prints means the run never got that far.
With --midway BYTES the line goes out instead once the run has written
that many bytes, while it still writes: to its new file beside
curve-out.txt, or, were it to write in place, to curve-out.txt itself,
whose old content is smaller than BYTES. A run that shows its summary
before then is a failure (the cut would not fall in the middle).
With --failure-box FILE no power is cut: the run is to end in the failure
box, whose caption and text go into FILE (a line each); then the box is
answered and the window closed, and the program must end with status 0.

Usage: power_cut.py --folder DIR --signal /dev/ttyS1
                    [--midway BYTES | --failure-box FILE]
                    (--exe comma2crlf.exe | --linux DIR)
DIR of --linux holds the Linux program as the host carried it in:
comma2crlf, its loader ld.so, its libraries in lib/ and Qt's platform
plugins in plugins/platforms/, and the host's dbus-daemon and gdbus in bin/
(the failure box's text is read through them).
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "win32", "e2e"))

from box_text import AccessibilityBus  # noqa: E402
from comma2crlf_exe_test import CAPTION, START_CENTRE  # noqa: E402
from owned_process import OwnedProcess  # noqa: E402
from waiting import wait_until  # noqa: E402
from wine_session import WinePrefix, WineSession  # noqa: E402
from x_desktop import XDesktop  # noqa: E402
from x_windows import WindowGone, XWindows  # noqa: E402

# The run's confirmation box, on both hosts; the failure box has the
# application's title instead.
SUMMARY_CAPTION = "Confirm"
SUMMARY_LINE = "comma2crlf-summary-shown"
MIDWAY_LINE = "comma2crlf-writing-midway"
# Where both programs write the new output until it is whole.
BESIDE_NAME = ".curve-out.txt.comma2crlf-new"
OUTPUT_NAME = "curve-out.txt"
# Measured in this PC: a first Wine window 30-40 s, 16 MiB from Start to the
# summary in a few seconds. Generous, but every wait ends.
WINDOW_TIMEOUT = 120.0
RUN_TIMEOUT = 180.0
# Past this the host has not cut the power: it failed, and the PC ends.
CUT_PATIENCE = 60.0
# An output past 4 GiB on FAT32 runs into its limit after 2 GiB read and 4
# written: about 100 s from Start in this PC under qemu's emulation.
FAILURE_TIMEOUT = 900.0


def linux_program(folder, desktop, carried, accessibility_bus=None):
    """The host's build of the Linux program, through the host's own loader
    and libraries: the guest's Debian may be older than the host's."""
    env = desktop.env()
    env.update(QT_QPA_PLATFORM="xcb",
               QT_QPA_PLATFORM_PLUGIN_PATH=os.path.join(carried, "plugins", "platforms"),
               QT_PLUGIN_PATH=os.path.join(carried, "plugins"),
               LC_ALL="C.UTF-8")
    if accessibility_bus:
        env.update(accessibility_bus.env())
    log = open(os.path.join(os.environ.get("TMPDIR", "/tmp"), "comma2crlf.log"), "wb")
    return OwnedProcess([os.path.join(carried, "ld.so"),
                         "--library-path", os.path.join(carried, "lib"),
                         os.path.join(carried, "comma2crlf")],
                        env=env, cwd=folder, stdout=log, stderr=log), log.name


class Run:
    """The program on the desktop, watched from the X side only."""

    def __init__(self, desktop, program):
        self.x = XWindows(desktop)
        self.program = program
        self.window = None

    def alive(self):
        if not self.program.running():
            raise AssertionError(f"the program ended with status {self.program.popen.returncode}")

    def main_window(self):
        self.alive()
        for window in self.x.windows_of(self.program.pid):
            try:
                if not self.x.is_dialog(window) and self.x.title(window) == CAPTION:
                    return window
            except (WindowGone, RuntimeError):
                continue
        return None

    def summary_box(self):
        self.alive()
        for other in self.x.windows_of(self.program.pid):
            if other == self.window:
                continue
            try:
                if not self.x.viewable(other):
                    continue
                caption = self.x.title(other)
            except (WindowGone, RuntimeError):
                continue
            if caption != SUMMARY_CAPTION:
                raise AssertionError(f"a box other than the summary: {caption!r}")
            return other
        return None

    def to_the_summary(self, signal):
        started = time.monotonic()
        self.window = wait_until(self.main_window, timeout=WINDOW_TIMEOUT, interval=0.2,
                                 what="the program's main window")
        print(f"main window after {time.monotonic() - started:.1f} s", flush=True)
        self.x.click_in(self.window, *START_CENTRE)
        clicked = time.monotonic()
        wait_until(self.summary_box, timeout=RUN_TIMEOUT, interval=0.1, what="the summary box")
        with open(signal, "w") as line:
            line.write(SUMMARY_LINE + "\n")
        print(f"summary box {time.monotonic() - clicked:.1f} s after Start; "
              "waiting for the power cut", flush=True)
        time.sleep(CUT_PATIENCE)
        raise AssertionError(f"the power was not cut within {CUT_PATIENCE:.0f} s")

    def to_midway(self, signal, folder, bytes_wanted):
        """Start, then the line on the signal port once the run has written
        bytes_wanted: the run's own writes set the pace."""
        started = time.monotonic()
        self.window = wait_until(self.main_window, timeout=WINDOW_TIMEOUT, interval=0.2,
                                 what="the program's main window")
        print(f"main window after {time.monotonic() - started:.1f} s", flush=True)
        def size_of(name):
            try:
                return os.stat(os.path.join(folder, name)).st_size
            except FileNotFoundError:
                return 0

        def written():
            if self.summary_box():
                raise AssertionError(f"the summary showed before the run had written "
                                     f"{bytes_wanted} bytes: it was not cut midway")
            size = max(size_of(BESIDE_NAME), size_of(OUTPUT_NAME))
            return size if size >= bytes_wanted else 0

        self.x.click_in(self.window, *START_CENTRE)
        clicked = time.monotonic()
        size = wait_until(written, timeout=RUN_TIMEOUT, interval=0.02,
                          what=f"{bytes_wanted} bytes written")
        # Said first: the cut leaves no time to say it after.
        print(f"{size} bytes written {time.monotonic() - clicked:.1f} s after Start; "
              "cutting the power", flush=True)
        with open(signal, "w") as line:
            line.write(MIDWAY_LINE + "\n")
        time.sleep(CUT_PATIENCE)
        raise AssertionError(f"the power was not cut within {CUT_PATIENCE:.0f} s")

    def to_the_failure_box(self, bus, report):
        """Start, then the failure box: its caption and text into `report`;
        then OK, the window closed, and the program's end."""
        started = time.monotonic()
        self.window = wait_until(self.main_window, timeout=WINDOW_TIMEOUT, interval=0.2,
                                 what="the program's main window")
        print(f"main window after {time.monotonic() - started:.1f} s", flush=True)

        def any_box():
            self.alive()
            for other in self.x.windows_of(self.program.pid):
                try:
                    if other != self.window and self.x.viewable(other):
                        return other
                except (WindowGone, RuntimeError):
                    continue
            return None

        self.x.click_in(self.window, *START_CENTRE)
        clicked = time.monotonic()
        box = wait_until(any_box, timeout=FAILURE_TIMEOUT, interval=0.5, what="a box")
        caption = self.x.title(box)
        print(f"the box {caption!r} {time.monotonic() - clicked:.1f} s after Start", flush=True)
        # The failure box's caption is the running file's name, here the
        # carried loader's: any box but the summary.
        if caption == SUMMARY_CAPTION:
            raise AssertionError("the summary box, where the run was to fail")
        # The box reaches the accessibility tree a little after the screen.
        texts = wait_until(lambda: bus.box_texts(caption), timeout=WINDOW_TIMEOUT, interval=0.5,
                           what=f"the box {caption!r} in the accessibility tree")
        print(f"it says {texts!r}", flush=True)
        with open(report, "w") as file:
            file.write(caption + "\n" + "\n".join(texts) + "\n")
        self.x.press_key(box, "Return")
        wait_until(lambda: box not in self.x.windows_of(self.program.pid), timeout=WINDOW_TIMEOUT,
                   what="the box to close")
        self.x.close(self.window)
        status = self.program.wait(timeout=WINDOW_TIMEOUT)
        print(f"the program ended with status {status}", flush=True)
        return status

    def describe(self):
        try:
            with open(f"/proc/{self.program.pid}/wchan") as wchan:
                print(f"the program waits in {wchan.read()!r}", flush=True)
        except OSError:
            pass
        print(self.x.desktop.run_client(["wmctrl", "-lp"]), flush=True)
        for window in self.x.windows_of(self.program.pid):
            print(f"window {window:#x}: {self.x.title(window)!r}, "
                  f"viewable {self.x.viewable(window)}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--signal", required=True)
    ending = parser.add_mutually_exclusive_group()
    ending.add_argument("--midway", type=int)
    ending.add_argument("--failure-box")
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--exe")
    which.add_argument("--linux")
    args = parser.parse_args()
    if args.failure_box and not args.linux:
        parser.error("--failure-box reads the Linux program's box only")

    with XDesktop() as desktop:
        # openbox names its check window early, and only then loads its
        # theme (fonts, slow in this PC): a window mapped in between was
        # left unmapped and unmanaged. The theme's name says it is done.
        wait_until(lambda: "_OB_THEME(" in desktop.run_client(["xprop", "-root", "_OB_THEME"]),
                   timeout=WINDOW_TIMEOUT, interval=0.2, what="openbox's theme")
        program_log = None
        bus = None
        if args.exe:
            session = WineSession(WinePrefix(args.exe), desktop).__enter__()
            program = session.start(args.exe, args.folder)
        else:
            if args.failure_box:
                bus = AccessibilityBus(args.linux)
            program, program_log = linux_program(args.folder, desktop, args.linux, bus)
        run = Run(desktop, program)
        ended_well = False
        try:
            if args.failure_box:
                ended_well = run.to_the_failure_box(bus, args.failure_box) == 0
            elif args.midway:
                run.to_midway(args.signal, args.folder, args.midway)
            else:
                run.to_the_summary(args.signal)
        finally:
            # Only a failure gets here unanswered: what the program said,
            # and its windows.
            if not ended_well:
                if program_log:
                    with open(program_log, errors="replace") as log:
                        sys.stdout.write(log.read())
                try:
                    run.describe()
                except (RuntimeError, OSError, subprocess.SubprocessError) as reason:
                    print(f"could not list its windows: {reason}", flush=True)
            if bus:
                bus.close()
    return 0 if ended_well else 1


if __name__ == "__main__":
    sys.exit(main())
