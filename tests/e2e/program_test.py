"""comma2crlf used as a person uses it: started on a desktop with a window
manager, Start clicked where the window shows it, the boxes read and
answered from outside, the files and the exit code checked afterwards.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import contextlib
import errno
import os
import random
import unittest

from desktop_session import flatten
from failing_storage import FailingStorage
from program_under_test import (INPUT, INPUT_MISSING, OUTER_FRAME, OUTPUT, PATIENCE,
                                START_BUTTON, WINDOW_TITLE, ProgramTestCase, converted,
                                folder_state, summary_for, title_for)
from stepped_input import SteppedInput, assert_title_history, follow_in_steps
from waiting import wait_until
from x_windows import TitleWatch

def sample_text(size, seed):
    """Bytes of every value but the end-of-file mark, rich in commas."""
    rng = random.Random(seed)
    alphabet = bytes(b for b in range(256) if b != 0x1A) + b"," * 30
    return bytes(rng.choice(alphabet) for _ in range(size))


class ConversionTest(ProgramTestCase):
    def test_start_converts_the_file_and_reports_the_counts(self):
        # More than one block of reading, and bytes after the end-of-file
        # mark that must be neither copied nor counted.
        data = sample_text(600_000, seed=1) + b"\x1anot,read"
        self.write_file(INPUT, data)
        expected, commas, characters = converted(data)
        program, window = self.launch()

        self.click_start(window)
        box = self.wait_for_box(program)

        self.assert_confirmation(box, summary_for(commas, characters))
        self.assertEqual(self.windows.title(window), title_for(commas))
        self.press_button(box, "Yes")
        self.assert_exits_with_zero(program)
        self.assertEqual(self.read_file(OUTPUT), expected)
        self.assertEqual(self.read_file(INPUT), data)
        self.assertEqual(sorted(os.listdir(self.folder)), [OUTPUT, INPUT])

    def test_missing_input_is_reported_and_nothing_is_touched(self):
        dismissals = {
            "no input file": (lambda: None, "close box"),
            "a folder named like the input": (lambda: os.mkdir(self.path(INPUT)), "Return"),
        }
        for case, (prepare, dismissal) in dismissals.items():
            with self.subTest(case):
                for name in os.listdir(self.folder):
                    path = self.path(name)
                    os.rmdir(path) if os.path.isdir(path) else os.unlink(path)
                prepare()
                self.write_file(OUTPUT, b"an earlier result\r\n")
                before = folder_state(self.folder)
                program, window = self.launch()

                self.click_start(window)
                box = self.wait_for_box(program)

                self.assert_confirmation(box, INPUT_MISSING)
                if dismissal == "close box":
                    self.windows.close(box.window)
                else:
                    self.windows.press_key(box.window, dismissal)
                self.assert_exits_with_zero(program)
                self.assertEqual(folder_state(self.folder), before)


# The failure boxes for what a flush on the failing storage can say. The
# image's tmpfs refuses its blocks with ENOSPC, which the loop device hands on
# as such (the kernel logs "critical space allocation error") and fdatasync
# returns: the disk is full, not broken. Loop drivers that report every failed
# write as EIO (Linux 6.1's) give "I/O error 5." for the same fault.
STORAGE_REFUSALS = {errno.ENOSPC: "Disk full.", errno.EIO: "I/O error 5."}


class FailureTest(ProgramTestCase):
    def test_an_io_failure_is_shown_and_a_second_start_runs_afresh(self):
        data = b",first" + b"1,5;2,25\r\n" * 2000
        expected, commas, characters = converted(data)
        blocked_outputs = {
            # case: (block the output, the box's text, the title left, answer)
            "output is a folder": (lambda: os.mkdir(self.path(OUTPUT)),
                                   "File access denied.", WINDOW_TITLE, "OK"),
            # The title announces a comma before its line break is written.
            "output on a full disk": (lambda: os.symlink("/dev/full", self.path(OUTPUT)),
                                      "Disk full.", title_for(1), "Return"),
        }
        for case, (block, text, title_left, answer) in blocked_outputs.items():
            with self.subTest(case):
                for name in os.listdir(self.folder):
                    path = self.path(name)
                    os.rmdir(path) if os.path.isdir(path) and not os.path.islink(path) \
                        else os.unlink(path)
                self.write_file(INPUT, data)
                block()
                program, window = self.launch()

                self.click_start(window)
                failure = self.wait_for_box(program)
                self.assert_failure_box(failure, text)
                self.assertEqual(self.windows.title(window), title_left)
                if answer == "OK":
                    self.press_button(failure, "OK")
                else:
                    self.windows.press_key(failure.window, answer)
                self.wait_for_box_gone(program, failure)
                self.assertTrue(program.running(), "the window stays after a failure")

                unblocked = self.path(OUTPUT)
                os.rmdir(unblocked) if not os.path.islink(unblocked) else os.unlink(unblocked)
                self.click_start(window)
                summary = self.wait_for_box(program)
                self.assert_confirmation(summary, summary_for(commas, characters))
                self.press_button(summary, "Yes")
                self.assert_exits_with_zero(program)
                self.assertEqual(self.read_file(OUTPUT), expected)

    def test_output_the_storage_fails_to_keep_is_a_failure_and_not_done(self):
        # Every write is taken into the page cache; the storage refuses the
        # bytes only at writeback, which the run must wait for.
        storage = self.enterContext(FailingStorage())
        self.folder = storage.folder
        data = b"1,5;2,25\r\n" * 100_000
        _, commas, _ = converted(data)
        storage.store(INPUT, data)
        storage.fill()
        # What the fault reads as depends on the kernel's loop driver, not on
        # timing: the run must report just what the storage says.
        code = storage.flush_refusal()
        self.assertIn(code, STORAGE_REFUSALS, f"the full storage refused a flush with "
                      f"{errno.errorcode.get(code, code)}")
        program, window = self.launch()
        # Stopped before the storage is taken down, whatever happens here:
        # its working folder lies there.
        self.addCleanup(program.stop)

        self.click_start(window)
        failure = self.wait_for_box(program)

        self.assertNotEqual(failure.caption, "Confirm", f"done while nothing was kept: {failure}")
        self.assert_failure_box(failure, STORAGE_REFUSALS[code])
        self.assertEqual(self.windows.title(window), title_for(commas))
        self.press_button(failure, "OK")
        self.wait_for_box_gone(program, failure)
        self.assertTrue(program.running(), "the window stays after a failure")
        self.assertEqual(self.read_file(INPUT), data)


class WindowTest(ProgramTestCase):
    def test_window_and_button_are_where_the_layout_puts_them(self):
        program, window = self.launch()

        self.assertEqual(self.windows.title(window), WINDOW_TITLE)
        outer = self.windows.outer_rect(window)
        self.assertEqual((outer.x, outer.y, outer.width, outer.height), OUTER_FRAME)
        client = self.windows.client_rect(window)
        tree = self.session.accessible_tree(program.pid)
        buttons = [node for node in flatten(tree) if node["role"] == "push button"]
        self.assertEqual([b["name"] for b in buttons], ["Start"])
        x, y, width, height = START_BUTTON
        self.assertEqual(buttons[0]["extents"], [client.x + x, client.y + y, width, height])

    def test_message_box_is_centred_on_the_screen(self):
        program, window = self.launch()
        self.click_start(window)
        box = self.wait_for_box(program)
        outer = self.windows.outer_rect(box.window)
        screen = self.windows.screen_rect()
        self.press_button(box, "Yes")
        self.assert_exits_with_zero(program)

        centre = (outer.x + outer.width / 2, outer.y + outer.height / 2)
        middle = (screen.width / 2, screen.height / 2)
        for axis, shown, wanted in zip("xy", centre, middle):
            self.assertLessEqual(abs(shown - wanted), 2, f"the box's centre {centre} "
                                 f"lies off the screen's centre {middle} in {axis}")

    def test_closing_without_start_ends_cleanly_and_leaves_the_disk_alone(self):
        self.write_file(INPUT, b"1,2,3")
        self.write_file(OUTPUT, b"an earlier result")
        before = folder_state(self.folder)
        program, window = self.launch()

        self.windows.close(window)

        self.assert_exits_with_zero(program)
        self.assertEqual(folder_state(self.folder), before)


# The title test's input, fed one chunk at a time: single commas, runs of
# them, text without any, and chunks that span several of a kernel's vector
# chunks.
TITLE_STEPS = [b"v", b"x,", b"x,x,", b",,,", b"no comma here", b"1," * 7, b"ab" * 40 + b",",
               b"," * 1000, b"7,\r\n" * 2000, b"end,"]


# The title's properties: the legacy WM_NAME, which older window managers,
# taskbars and tools read, is sent through another buffer than _NET_WM_NAME
# (Xlib's, in front of xcb's), and must keep up with it all the same while
# the run goes on its own thread and the window's event loop sends both.
TITLE_PROPERTIES = ("_NET_WM_NAME", "WM_NAME")


class TitleTest(ProgramTestCase):
    def test_title_follows_a_pipe_fed_in_steps(self):
        with SteppedInput(self.path(INPUT)) as stepped:
            program, window = self.launch()
            with contextlib.ExitStack() as watching:
                watches = {name: watching.enter_context(
                    TitleWatch(self.session.desktop, window, name)) for name in TITLE_PROPERTIES}
                for name, watch in watches.items():
                    wait_until(watch.latest, timeout=PATIENCE, what=f"the {name} watch to start")
                self.click_start(window)
                follow_in_steps(self, {name: watch.latest for name, watch in watches.items()},
                                stepped, TITLE_STEPS, timeout=PATIENCE)
                stepped.close()
                box = self.wait_for_box(program)
                histories = {name: watch.snapshot() for name, watch in watches.items()}

        expected, commas, characters = converted(stepped.data)
        self.assert_confirmation(box, summary_for(commas, characters))
        for name, changes in histories.items():
            with self.subTest(name):
                assert_title_history(self, changes, stepped.fed, commas)
                self.assertEqual(changes[-1][1], title_for(commas))
        self.assertEqual(self.windows.title(window), title_for(commas))

        self.windows.press_key(box.window, "Escape")
        self.assert_exits_with_zero(program)
        self.assertEqual(self.read_file(OUTPUT), expected)


if __name__ == "__main__":
    unittest.main()
