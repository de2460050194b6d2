"""comma2crlf's window while a run goes, on X with openbox: it answers the
window manager's pings, and closing it stops the run and ends the program
with no box; a pipe without its other end freezes nothing. Each run is
paced by the test itself: the input a pipe the test feeds, or the output a
pipe the test reads.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import os
import select
import stat
import sys
import threading
import time
import unittest

from program_under_test import (BESIDE, INPUT, OUTPUT, PATIENCE, WINDOW_TITLE, ProgramTestCase,
                                converted, summary_for)
from stepped_input import SteppedInput, follow_in_steps
from waiting import wait_until
from x_windows import WindowGone

HERE = os.path.dirname(os.path.abspath(__file__))
PING = os.path.join(HERE, "x_ping.py")

# Far less than a window manager waits before it calls a window not
# responding (KWin and mutter: about 5 s), and far more than a window that
# serves its event loop needs.
PING_ANSWER = 1.0
# How long the program waits for a run that does not stop once its window
# was closed (a write nobody takes) before it ends without it
# (Form1Presenter::stop_patience). A run that can stop does so within a
# block's time: half of it is plenty, and tells the two endings apart.
STOP_PATIENCE = 5.0
STOPPED_WITHIN = STOP_PATIENCE / 2


def assert_output_as_a_failure_leaves_it(case, path, before):
    """curve-out.txt after a run that stopped before its end: as it was
    before Start (`before`, its bytes then, or None where there was none),
    and no file of the run left beside it."""
    if before is None:
        case.assertFalse(os.path.lexists(path), "a run that stopped left curve-out.txt")
    else:
        with open(path, "rb") as output:
            case.assertTrue(output.read() == before, "curve-out.txt is not as it was before Start")
    beside = os.path.join(os.path.dirname(path), BESIDE)
    case.assertFalse(os.path.lexists(beside), "a file of the run is left beside curve-out.txt")


class PipeReader:
    """curve-out.txt as a named pipe the test reads at its own pace: nothing
    until read() is called, then `size` bytes; drain() reads all the rest
    on a thread of its own until the writer closes it."""

    def __init__(self, path):
        os.mkfifo(path)
        # Opened before the run opens it: the run finds a reader there.
        self._fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        os.set_blocking(self._fd, True)
        self.got = 0
        self.zeros_only = True
        self._drainer = None

    def read(self, size):
        """Reads `size` bytes; False if the writer closed the pipe first."""
        while size > 0:
            # A read before the writer's open would be the end at once;
            # Linux reports no hang-up on the pipe until a writer has come.
            if not select.select([self._fd], [], [], PATIENCE)[0]:
                raise AssertionError(f"nothing written to the output for {PATIENCE} s")
            chunk = os.read(self._fd, min(size, 1 << 16))
            if not chunk:
                return False
            self._count(chunk)
            size -= len(chunk)
        return True

    def drain(self):
        self._drainer = threading.Thread(target=lambda: self.read(sys.maxsize), daemon=True)
        self._drainer.start()

    def _count(self, chunk):
        self.got += len(chunk)
        self.zeros_only = self.zeros_only and not chunk.strip(b"\0")

    def close(self):
        if self._drainer is not None:
            self._drainer.join(timeout=PATIENCE)
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


class BusyWindowTest(ProgramTestCase):
    def ping(self, window):
        """Seconds the window took to answer a _NET_WM_PING; None for none."""
        answer = self.session.desktop.run_client(
            [sys.executable, PING, hex(window), str(PING_ANSWER)]).strip()
        return None if answer == "none" else float(answer)

    def assert_ends_with_zero_and_no_box(self, program, closed, stopping=True):
        """The program ends by itself, exit code 0, showing no box on the way;
        a `stopping` run ends it before the program would end without it
        (`closed`: time.monotonic() when the window was closed)."""

        def ended():
            try:
                if self.box_of(program):
                    self.fail("a box was shown after the window was closed")
            except (WindowGone, RuntimeError):
                pass  # a window that went while xprop looked at it
            return not program.running()

        wait_until(ended, timeout=PATIENCE, what="the program to end once its window closed")
        if stopping:
            self.assertLess(time.monotonic() - closed, STOPPED_WITHIN,
                            "the run did not stop: the program ended without it")
        self.assert_exits_with_zero(program)

    def test_answers_pings_while_a_run_goes(self):
        stepped = self.enterContext(SteppedInput(self.path(INPUT)))
        program, window = self.launch()
        self.click_start(window)
        steps = [b"a,b", b",c,d", b"e,f", b"g"]
        for step in steps:
            # Each ping waits for a run that has the input open and shows
            # what came so far: the run goes while the window answers.
            follow_in_steps(self, lambda: self.windows.title(window), stepped, [step],
                            timeout=PATIENCE)
            took = self.ping(window)
            self.assertIsNotNone(took, f"no answer to a ping within {PING_ANSWER} s "
                                 f"{len(stepped.fed)} steps into the run")
        stepped.close()
        box = self.wait_for_box(program)
        self.press_button(box, "Yes")
        self.assert_exits_with_zero(program)

    def test_closing_during_a_run_stops_it_and_ends_with_no_box(self):
        self.write_file(OUTPUT, b"an earlier result\r\n")
        with open(self.path(OUTPUT), "rb") as earlier:
            before = earlier.read()
        stepped = self.enterContext(SteppedInput(self.path(INPUT)))
        program, window = self.launch()
        self.click_start(window)
        # The run waits for the rest of an input the test keeps open.
        follow_in_steps(self, lambda: self.windows.title(window), stepped,
                        [b"1,2", b"," * 5000 + b"3"], timeout=PATIENCE)

        closed = time.monotonic()
        self.windows.close(window)

        self.assert_ends_with_zero_and_no_box(program, closed)
        self.assertEqual(sorted(os.listdir(self.folder)), [OUTPUT, INPUT])
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path(INPUT)).st_mode),
                        "the input is left as it was")
        assert_output_as_a_failure_leaves_it(self, self.path(OUTPUT), before)

    def test_an_input_pipe_nobody_writes_is_waited_for_with_the_window_answering(self):
        os.mkfifo(self.path(INPUT))
        program, window = self.launch()
        self.click_start(window)
        # Under way: past the input's open, the new output made beside.
        wait_until(lambda: os.path.exists(self.path(BESIDE)), timeout=PATIENCE,
                   what="the run to make its output")
        for _ in range(2):
            self.assertIsNotNone(self.ping(window), "no answer to a ping while the run waits")
        self.assertEqual(self.windows.title(window), WINDOW_TITLE)
        self.assertIsNone(self.box_of(program), "a box while the run waits for its input")

        with open(self.path(INPUT), "wb") as writer_who_comes_later:
            writer_who_comes_later.write(b"a,b")

        box = self.wait_for_box(program)
        self.assert_confirmation(box, summary_for(1, 2))
        self.press_button(box, "Yes")
        self.assert_exits_with_zero(program)
        self.assertEqual(self.read_file(OUTPUT), b"a\r\nb")

    def test_an_output_pipe_nobody_reads_is_a_failure_at_once(self):
        self.write_file(INPUT, b"a,b")
        os.mkfifo(self.path(OUTPUT))
        program, window = self.launch()

        self.click_start(window)

        failure = self.wait_for_box(program)
        self.assert_failure_box(failure, "I/O error 6.")
        self.press_button(failure, "OK")
        self.wait_for_box_gone(program, failure)
        self.assertIsNotNone(self.ping(window), "no answer to a ping after the failure")
        self.assertEqual(self.read_file(INPUT), b"a,b")

    def test_a_run_reading_dev_zero_is_stopped_by_closing(self):
        os.symlink("/dev/zero", self.path(INPUT))
        cases = {
            # The run stops at its next block.
            "the output read on": True,
            # The run's writer is held in a write nobody takes: the program
            # ends without it once it has waited long enough.
            "the output no longer read": False,
        }
        for case, read_on in cases.items():
            with self.subTest(case):
                if os.path.lexists(self.path(OUTPUT)):
                    os.unlink(self.path(OUTPUT))
                output = PipeReader(self.path(OUTPUT))
                self.addCleanup(output.close)
                program, window = self.launch()
                self.click_start(window)
                # Far more than the pipe and the run's blocks hold: the run
                # is well under way.
                self.assertTrue(output.read(64 << 20), "the output ended early")

                closed = time.monotonic()
                self.windows.close(window)
                if read_on:
                    output.drain()

                self.assert_ends_with_zero_and_no_box(program, closed, stopping=read_on)
                output.close()
                self.assertTrue(output.zeros_only, "the output holds what /dev/zero gave")


if __name__ == "__main__":
    unittest.main()
