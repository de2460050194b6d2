"""The 32-bit comma2crlf.exe driven through its window inside the emulated
PC: cases of the Wine end-to-end tests as they are (named on the command
line), and one input past 4 GiB, where 32-bit sizes, counts and file
offsets go wrong.

Usage: emulated_pc_test.py --exe comma2crlf.exe --probe window_probe.exe
                           --shell-tests win32_shell_tests.exe
                           --large-folder DIR [unittest names]
DIR is a folder on a file system with room for the input's output (about
4.1 GiB of it written). scripts/windows-x86/guest-tests.sh runs it in the PC.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import comma2crlf_exe_test
from comma2crlf_exe_test import YES, DesktopCase, settings, summary
# Named on the command line, so they must be found here.
from comma2crlf_exe_test import WindowAndRunsTest  # noqa: F401
# On the path that comma2crlf_exe_test adds.
from waiting import wait_until  # noqa: E402

# Measured in this PC: 183 s from Start to the summary for 4.4 GB.
LARGE_RUN_TIMEOUT = 900.0
COMPARE_TIMEOUT = 600.0


class LargeInputTest(DesktopCase):
    # Mostly a hole, so it costs no disk: text only where 32-bit code
    # breaks, across 2 GiB (a signed 32-bit offset) and 4 GiB (any 32-bit
    # size, count or offset), with commas on both sides of each, and at
    # both ends.
    SIZE = (4 << 30) + (64 << 20) + 4
    ISLANDS = [
        (0, b",a,"),
        ((2 << 30) - 3, b"b,,c,d"),
        ((4 << 30) - 4, b"e,f,,g,h"),
        (SIZE - 4, b"i,j,"),
    ]

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="comma2crlf-large-", dir=settings.large_folder)
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder], timeout=120))

    def write_sparse(self, name, size, islands):
        with open(self.path(name), "wb") as f:
            f.truncate(size)
            for offset, data in islands:
                f.seek(offset)
                f.write(data)

    def test_an_input_past_4_gib_goes_through_the_window_whole(self):
        self.assertIsNotNone(settings.large_folder, "no --large-folder")
        commas = sum(data.count(b",") for _, data in self.ISLANDS)
        self.write_sparse("curve.txt", self.SIZE, self.ISLANDS)
        # What the output must be, built the same way: each comma before an
        # island moves it on by one byte.
        expected, moved = [], 0
        for offset, data in self.ISLANDS:
            expected.append((offset + moved, data.replace(b",", b"\r\n")))
            moved += data.count(b",")
        self.write_sparse("expected.txt", self.SIZE + commas, expected)

        program = self.start()
        started = time.monotonic()
        program.click_start()
        # Watched from the X side only, and seldom: the probe cannot read
        # the windows of a program whose thread the run holds (it timed
        # out), and every look starts processes that the run's processors
        # would have to serve.
        wait_until(lambda: [window for window in self.x.windows_of(program.process.pid)
                            if window != program.window and self.x.viewable(window)],
                   timeout=LARGE_RUN_TIMEOUT, interval=3.0,
                   what="the summary of the run past 4 GiB")
        seconds = time.monotonic() - started
        box, x_box = program.wait_for_box()
        self.assert_box(box, "Confirm", [summary(commas, self.SIZE - commas)], YES, "question")
        self.x.press_key(x_box, "Return")
        self.assertEqual(program.exit_code(), 0)
        print(f"\n{self.SIZE} bytes from Start to the summary in {seconds:.0f} s",
              file=sys.stderr)

        self.assertEqual(os.path.getsize(self.path("curve-out.txt")), self.SIZE + commas)
        started = time.monotonic()
        compared = subprocess.run(["cmp", self.path("expected.txt"), self.path("curve-out.txt")],
                                  capture_output=True, timeout=COMPARE_TIMEOUT)
        print(f"output compared in {time.monotonic() - started:.0f} s", file=sys.stderr)
        self.assertEqual(compared.returncode, 0,
                         compared.stdout.decode(errors="replace")
                         + compared.stderr.decode(errors="replace"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--large-folder")
    # Here Wine must run: a missing 32-bit Wine is a failure, not a skip.
    return comma2crlf_exe_test.main(parser, wine_must_run=True)


if __name__ == "__main__":
    sys.exit(main())
