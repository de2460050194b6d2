#!/usr/bin/python3
"""click_to_summary: what a user waits for, from the click on Start to the
summary box, through the real program on a private X desktop (Xvfb with
openbox, as the end-to-end tests run it), beside a copy of the same input
that waits for its disk (dd conv=fdatasync) and beside comma2crlf-convert,
the same run without the window. All of them in interleaved rounds, in one
folder, with a sync before each command and every output deleted before it,
so the ratios compare runs that met the same state of the machine.

  bench/click_to_summary.py [--program PATH]... [--size-mib 1024] [--rounds 5]
                            [--data-dir DIR] [--convert PATH] [--bench PATH]
                            [--deadline SECONDS] [--keep-data]

Several --program take turns in every round: a build from before a change
and one from after it, measured in one sitting. Run it with Debian's python3
(pyatspi); it drives the window with the end-to-end tests' own modules.
"""

import argparse
import contextlib
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from desktop_session import DesktopSession  # noqa: E402
from owned_process import OwnedProcess  # noqa: E402
from program_under_test import (INPUT, OUTPUT, START_BUTTON, ProgramTestCase,  # noqa: E402
                                summary_for)
from waiting import wait_until  # noqa: E402

COPY = "copy.txt"
DD = ["dd", f"if={INPUT}", f"of={COPY}", "bs=256K", "conv=fdatasync"]
# The largest output, dense input's, is about a ninth larger than the input;
# only one output exists at a time.
SPACE_PER_INPUT_MIB = 2.3
SPACE_MARGIN_MIB = 64


class WindowDriver(ProgramTestCase):
    """The end-to-end tests' way of starting the program, finding its window
    and reading and answering its boxes, used outside a test run: a failed
    check raises AssertionError."""

    def __init__(self, session, folder, logs):
        super().__init__()
        self.session = session
        self.windows = session.windows
        self.folder = folder
        self.logs = logs
        self._launches = 0


class NewClientWatch:
    """The moment each window the window manager takes on appears, from an
    `xprop -spy` on the root's client list: the wait sleeps on X events, so
    no polling takes processor time from the run being timed."""

    def __init__(self, desktop):
        self._seen = []  # (time.monotonic(), client ids)
        self._lock = threading.Lock()
        self._spy = OwnedProcess(
            ["stdbuf", "-oL", "xprop", "-root", "-notype", "-spy",
             "-f", "_NET_CLIENT_LIST", "32x", "_NET_CLIENT_LIST"],
            env=desktop.env(), stdout=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._spy.popen.stdout:
            when = time.monotonic()
            clients = {int(word, 16) for word in
                       re.findall(r"0x[0-9a-fA-F]+", line.decode("ascii", errors="replace"))}
            with self._lock:
                self._seen.append((when, clients))

    def first_list(self):
        """The clients when the watch began, the program's window among
        them (so never empty); None before xprop said."""
        with self._lock:
            return self._seen[0][1] if self._seen else None

    def first_new(self, known):
        """(time, window) of the first client not in `known`, or None."""
        with self._lock:
            for when, clients in self._seen:
                new = clients - known
                if new:
                    return when, min(new)
        return None

    def close(self):
        self._spy.stop()
        self._reader.join(timeout=10)


class Bench:
    def __init__(self, args, session, logs):
        self.args = args
        self.session = session
        self.driver = WindowDriver(session, args.data_dir, logs)
        self.input_size = args.size_mib << 20
        self.commas = None

    def path(self, name):
        return os.path.join(self.args.data_dir, name)

    def remove_outputs(self):
        for name in (OUTPUT, COPY):
            pathlib.Path(self.path(name)).unlink(missing_ok=True)

    def count_commas(self):
        commas = 0
        with open(self.path(INPUT), "rb") as data:
            while chunk := data.read(16 << 20):
                if b"\x1a" in chunk:
                    raise SystemExit("the input holds the end-of-file mark: not dense CSV")
                commas += chunk.count(b",")
        self.commas = commas

    def check_output(self, name, size):
        found = os.path.getsize(self.path(name))
        if found != size:
            raise AssertionError(f"{name} has {found} bytes, not {size}")

    def run_command(self, argv):
        os.sync()
        start = time.monotonic()
        done = subprocess.run(argv, cwd=self.args.data_dir, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=self.args.deadline)
        seconds = time.monotonic() - start
        if done.returncode != 0:
            raise AssertionError(f"{argv[0]} exited with {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace').strip()[-500:]}")
        return seconds

    def time_dd(self):
        seconds = self.run_command(DD)
        self.check_output(COPY, self.input_size)
        return seconds

    def time_convert(self):
        seconds = self.run_command([self.args.convert])
        self.check_output(OUTPUT, self.input_size + self.commas)
        return seconds

    def time_window(self, program):
        """From the click on Start to the summary box's window, as the window
        manager takes it on; the program started and idle beforehand."""
        self.driver.program_path = program
        process, window = self.driver.launch()
        # AT-SPI answers only an idle program: once it has, Start is ready.
        self.session.accessible_tree(process.pid)
        with contextlib.closing(NewClientWatch(self.session.desktop)) as watch:
            known = wait_until(watch.first_list, timeout=self.args.deadline,
                               what="the window manager's client list")
            x, y, width, height = START_BUTTON
            origin = self.session.windows.client_rect(window)
            self.session.desktop.run_client(["xdotool", "mousemove",
                                             str(origin.x + x + width // 2),
                                             str(origin.y + y + height // 2), "mousedown", "1"])
            os.sync()
            # The button acts on the release. xdotool's own click lingers
            # some 100 ms after it, so the release goes alone: that xdotool
            # ends once the server has taken it (closing the display syncs).
            self.session.desktop.run_client(["xdotool", "mouseup", "1"])
            clicked = time.monotonic()
            shown, box_window = wait_until(lambda: watch.first_new(known),
                                           timeout=self.args.deadline, what="the summary box")
        box = self.driver.wait_for_box(process)
        if box.window != box_window:
            raise AssertionError(f"the first new window {box_window:#x} is not the box "
                                 f"{box.window:#x}")
        self.driver.assert_confirmation(box, summary_for(self.commas,
                                                         self.input_size - self.commas))
        self.driver.press_button(box, "Yes")
        self.driver.assert_exits_with_zero(process)
        self.check_output(OUTPUT, self.input_size + self.commas)
        return shown - clicked

    def commands(self):
        """[(label, time it)] in the order of the first round."""
        named = [("dd", self.time_dd), ("convert", self.time_convert)]
        for label, program in window_labels(self.args.program):
            named.append((label, lambda program=program: self.time_window(program)))
        return named

    def rounds(self):
        commands = self.commands()
        times = {label: [] for label, _ in commands}
        # Once untimed, to bring the input and the programs into the cache and
        # to check that each does the whole job.
        for _, run in commands:
            self.remove_outputs()
            run()
        for number in range(self.args.rounds):
            # Each command goes first in turn.
            turn = number % len(commands)
            for label, run in commands[turn:] + commands[:turn]:
                self.remove_outputs()
                times[label].append(run())
            self.remove_outputs()
            print(f"round {number + 1}: " + "  ".join(
                f"{label} {1000 * times[label][-1]:.0f} ms" for label, _ in commands), flush=True)
        return times

    def remove_data(self):
        """Only what this run put there: --data-dir may name a folder in use."""
        self.remove_outputs()
        if not self.args.keep_data:
            pathlib.Path(self.path(INPUT)).unlink(missing_ok=True)
            with contextlib.suppress(OSError):
                os.rmdir(self.args.data_dir)


def window_labels(programs):
    """[(label, program)]: "window", or "window1", "window2"... for several."""
    if len(programs) == 1:
        return [("window", programs[0])]
    return [(f"window{number}", program) for number, program in enumerate(programs, 1)]


def median_ratio(numerators, denominators):
    return statistics.median(a / b for a, b in zip(numerators, denominators))


def print_medians(times):
    width = max(len(label) for label in times)
    rounds = len(times["dd"])
    print(f"medians of {rounds} round{'' if rounds == 1 else 's'} "
          "(ratios: median of the ratios within a round):")
    for label, seconds in times.items():
        line = f"  {label:<{width}} {1000 * statistics.median(seconds):6.0f} ms"
        if label != "dd":
            line += f"  {label}/dd {median_ratio(seconds, times['dd']):.2f}"
        if label.startswith("window"):
            over = statistics.median(1000 * (w - c) for w, c in zip(seconds, times["convert"]))
            line += (f"  {label}/convert {median_ratio(seconds, times['convert']):.2f}"
                     f" ({over:+.0f} ms)")
        print(line)


def parse_args():
    default_build = os.path.join(REPO, "build", "release")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", action="append",
                        help="the program with the window; repeat to interleave several "
                             "(default build/release/app/comma2crlf)")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--data-dir", help="where the input and outputs go "
                        "(default: click-data beside comma2crlf-convert)")
    parser.add_argument("--convert",
                        default=os.path.join(default_build, "bench", "comma2crlf-convert"))
    parser.add_argument("--bench", help="comma2crlf-bench, which writes the input "
                        "(default: beside comma2crlf-convert)")
    parser.add_argument("--deadline", type=float,
                        help="seconds any one command or wait may take "
                             "(default 60 + 0.2 per MiB)")
    parser.add_argument("--keep-data", action="store_true",
                        help="keep the input, and reuse one of the same size left by a run")
    args = parser.parse_args()
    if args.size_mib <= 0 or args.rounds <= 0:
        parser.error("--size-mib and --rounds must be positive")
    args.program = [os.path.abspath(p) for p in
                    (args.program or [os.path.join(default_build, "app", "comma2crlf")])]
    args.convert = os.path.abspath(args.convert)
    args.bench = os.path.abspath(args.bench or os.path.join(os.path.dirname(args.convert),
                                                            "comma2crlf-bench"))
    args.data_dir = os.path.abspath(args.data_dir or os.path.join(
        os.path.dirname(args.convert), "click-data"))
    if args.deadline is None:
        args.deadline = 60 + 0.2 * args.size_mib
    for path in args.program + [args.convert, args.bench]:
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is no program; build it (cmake --build build/release)")
    return args


def prepare_input(args):
    os.makedirs(args.data_dir, exist_ok=True)
    path = os.path.join(args.data_dir, INPUT)
    size = args.size_mib << 20
    reuse = args.keep_data and os.path.isfile(path) and os.path.getsize(path) == size
    free_mib = shutil.disk_usage(args.data_dir).free >> 20
    needed_mib = int(SPACE_PER_INPUT_MIB * args.size_mib) + SPACE_MARGIN_MIB
    if reuse:
        needed_mib -= args.size_mib
    print(f"data: {args.data_dir} ({args.size_mib} MiB of dense CSV; "
          f"needs about {needed_mib} MiB free, has {free_mib})", flush=True)
    if free_mib < needed_mib:
        raise SystemExit("not enough free space there; choose another place with --data-dir")
    if not reuse:
        subprocess.run([args.bench, f"--write-input={path}", "--input-kind=dense",
                        f"--size-mib={args.size_mib}"], check=True, stdin=subprocess.DEVNULL,
                       timeout=args.deadline)


def main():
    args = parse_args()
    for label, program in window_labels(args.program):
        print(f"{label}: {program}")
    print(f"convert: {args.convert}\ndd: {' '.join(DD)}")
    logs = tempfile.mkdtemp(prefix="click-to-summary-logs-")
    bench = None
    try:
        with DesktopSession() as session:
            bench = Bench(args, session, logs)
            try:
                prepare_input(args)
                bench.count_commas()
                times = bench.rounds()
            finally:
                bench.remove_data()
        print_medians(times)
    except (AssertionError, RuntimeError, subprocess.SubprocessError) as failure:
        if bench:
            # The program's own output, said once its desktop has stopped it.
            bench.driver._show_logs()
        raise SystemExit(f"click_to_summary: {failure}")
    finally:
        shutil.rmtree(logs, ignore_errors=True)


if __name__ == "__main__":
    main()
