"""comma2crlf where other programs and the system get in its way: the reader
of a piped output that quits, a limit on the size of the files it may write,
another program cutting or adding to the output while a run writes it, or
to the curve-out.txt the run is to replace, and
the keyboard on the Start button. In each, the program tells what happened
in a box, or does what the window promises, and never ends without a word.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import functools
import os
import signal
import subprocess
import unittest

from owned_process import OwnedProcess
from program_under_test import (BESIDE, INPUT, OUTPUT, PATIENCE, ProgramTestCase, converted,
                                summary_for)
from stepped_input import SteppedInput, follow_in_steps
from waiting import wait_until

# "I/O error 32." is the file in use by another program, and on Linux also
# the program reading a piped output gone away: another program is in the
# way either way. 27 is Linux's EFBIG.
IN_THE_WAY = "I/O error 32."
TOO_LARGE = "I/O error 27."
# The program's descriptor limit once the test gives them back.
DESCRIPTORS_AFTER = 4096


def ignored_signals(pid):
    """The signals a process ignores: what every program it starts inherits."""
    with open(f"/proc/{pid}/status") as status:
        mask = next(int(line.split()[1], 16) for line in status if line.startswith("SigIgn:"))
    return {number for number in signal.Signals if mask >> (number - 1) & 1}


def waiting_in_a_pipe_open(pid):
    """The process waits in the open of a named pipe for its other end."""
    with open(f"/proc/{pid}/wchan") as wchan:
        return wchan.read().strip() == "wait_for_partner"


def add_a_line(path):
    with open(path, "ab") as file:
        file.write(b"another program's line\n")


class HostileEnvironmentTest(ProgramTestCase):
    def assert_failure_and_window_stays(self, program, text):
        failure = self.wait_for_box(program)
        self.assert_failure_box(failure, text)
        self.press_button(failure, "OK")
        self.wait_for_box_gone(program, failure)
        self.assertTrue(program.running(), "the window stays after a failure")

    def assert_write_signals_not_ignored(self, program):
        """Held back from the write alone, never ignored: the programs the
        libraries start (dbus-launch, a session bus) inherit what is ignored."""
        self.assertFalse({signal.SIGPIPE, signal.SIGXFSZ} & ignored_signals(program.pid))

    def test_a_piped_output_whose_reader_quits_is_a_failure(self):
        # More than a pipe holds, so that the run is still writing when the
        # reader goes.
        self.write_file(INPUT, b"1,5;2,25\r\n" * 100_000)
        os.mkfifo(self.path(OUTPUT))
        # Blocks in its open until the run opens the pipe for writing; the
        # run's open, which does not wait, must find it there.
        reader = OwnedProcess(["head", "-c", "1000", self.path(OUTPUT)])
        self.addCleanup(reader.stop)
        wait_until(lambda: waiting_in_a_pipe_open(reader.pid), timeout=PATIENCE,
                   what="head to wait in its open of the pipe")
        program, window = self.launch()

        self.click_start(window)
        self.assertEqual(reader.wait(timeout=PATIENCE), 0, "head's exit code")

        self.assert_failure_and_window_stays(program, IN_THE_WAY)
        self.assert_write_signals_not_ignored(program)

    def test_output_beyond_the_file_size_limit_is_a_failure(self):
        limit = 3_500_000
        data = b"1,5;2,25\r\n" * 400_000
        expected, _, _ = converted(data)
        self.assertGreater(len(expected), limit)
        self.write_file(INPUT, data)
        program, window = self.launch()
        subprocess.run(["prlimit", "--pid", str(program.pid), f"--fsize={limit}"],
                       check=True, stdin=subprocess.DEVNULL, timeout=10)

        self.click_start(window)

        self.assert_failure_and_window_stays(program, TOO_LARGE)
        self.assertEqual(sorted(os.listdir(self.folder)), [INPUT], "a file of the run is left")
        self.assert_write_signals_not_ignored(program)

    def test_output_changed_by_another_program_during_the_run_is_not_done(self):
        # The output's lock only binds programs that ask for it; an editor
        # saving in place, or `truncate`, does not. Changed, the new output
        # is not the conversion; the old one holds another program's bytes,
        # which are not the run's to drop.
        old = b"an earlier result\r\n"
        changes = {"the new output cut to nothing": (BESIDE, lambda path: os.truncate(path, 0)),
                   "the new output added to": (BESIDE, add_a_line),
                   "the old output cut to nothing": (OUTPUT, lambda path: os.truncate(path, 0)),
                   "the old output added to": (OUTPUT, add_a_line)}
        before, after = [b"1,5;2,25\r\n" * 3000 + b"x,"], [b"7,8\r\n" * 1000, b"end,"]
        for case, (changed, change) in changes.items():
            with self.subTest(case):
                for name in os.listdir(self.folder):
                    os.unlink(self.path(name))
                self.write_file(OUTPUT, old)
                with SteppedInput(self.path(INPUT)) as stepped:
                    program, window = self.launch()
                    title = functools.partial(self.windows.title, window)
                    self.click_start(window)
                    # Each step ends in a comma: once the title counts it,
                    # every byte fed so far is in the output.
                    follow_in_steps(self, title, stepped, before, timeout=PATIENCE)
                    change(self.path(changed))
                    with open(self.path(OUTPUT), "rb") as file:
                        changed_by_another = file.read()
                    follow_in_steps(self, title, stepped, after, timeout=PATIENCE)
                    stepped.close()

                    self.assert_failure_and_window_stays(program, IN_THE_WAY)
                    self.assertEqual(self.read_file(OUTPUT), changed_by_another)
                    self.assertFalse(os.path.lexists(self.path(BESIDE)), "the new output is left")
                program.stop()

    def test_the_failure_box_shows_at_the_descriptor_limit(self):
        if os.environ.get("COMMA2CRLF_SANITIZED"):
            # It tests memory by writing it into a new pipe, and with no
            # descriptor for one reports a fault that is not there.
            self.skipTest("UBSan's vptr check needs a pipe of its own at the descriptor limit")
        self.write_file(INPUT, b"a,b")
        program, window = self.launch()
        # Every descriptor the program may have is taken: the run can open
        # nothing, and the box must still show, be read and be dismissed.
        held = len(os.listdir(f"/proc/{program.pid}/fd"))
        self.set_descriptor_limit(program, held)

        self.click_start(window)

        self.assert_failure_and_window_stays(program, "Too many open files.")
        self.assertEqual(self.read_file(INPUT), b"a,b")
        self.set_descriptor_limit(program, DESCRIPTORS_AFTER)
        self.click_start(window)
        summary = self.wait_for_box(program)
        self.assert_confirmation(summary, summary_for(1, 2))
        self.press_button(summary, "Yes")
        self.assert_exits_with_zero(program)
        self.assertEqual(self.read_file(OUTPUT), b"a\r\nb")

    def set_descriptor_limit(self, program, soft):
        subprocess.run(["prlimit", "--pid", str(program.pid),
                        f"--nofile={soft}:{DESCRIPTORS_AFTER}"],
                       check=True, stdin=subprocess.DEVNULL, timeout=PATIENCE)

    def test_enter_presses_the_focused_start_button(self):
        data = b"1,2,3"
        expected, commas, characters = converted(data)
        for key in ("Return", "KP_Enter"):
            with self.subTest(key):
                self.write_file(INPUT, data)
                program, window = self.launch()

                # Start has the focus from the beginning.
                self.windows.press_key(window, key)
                summary = self.wait_for_box(program)

                self.assert_confirmation(summary, summary_for(commas, characters))
                self.press_button(summary, "Yes")
                self.assert_exits_with_zero(program)
                self.assertEqual(self.read_file(OUTPUT), expected)


if __name__ == "__main__":
    unittest.main()
