"""comma2crlf used as a person uses it: started on a desktop with a window
manager, Start clicked where the window shows it, the boxes read and
answered from outside, the files and the exit code checked afterwards.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import os
import random
import sys
import time
import unittest

from desktop_session import flatten
from program_under_test import (INPUT, INPUT_MISSING, OUTER_FRAME, OUTPUT, START_BUTTON,
                                WINDOW_TITLE, ProgramTestCase, converted, folder_state,
                                summary_for, title_for)
from waiting import wait_until
from x_windows import TitleWatch

# How soon the title must show a count that the input has reached.
TITLE_LAG_LIMIT = 0.5


def sample_text(size, seed):
    """Bytes of every value but the end-of-file mark, rich in commas."""
    rng = random.Random(seed)
    alphabet = bytes(b for b in range(256) if b != 0x1A) + b"," * 30
    return bytes(rng.choice(alphabet) for _ in range(size))


class ConversionTest(ProgramTestCase):
    def test_start_converts_the_file_and_reports_the_counts(self):
        # More than one block of reading, and bytes after the end-of-file
        # mark that must be neither copied nor counted.
        data = sample_text(300_000, seed=1) + b"\x1anot,read"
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


class TitleTest(ProgramTestCase):
    def test_title_follows_a_slowly_fed_pipe(self):
        os.mkfifo(self.path(INPUT))
        # Opened for reading and writing, so neither side waits for the other
        # to open; closing it is the input's end.
        pipe = os.open(self.path(INPUT), os.O_RDWR)
        open_ends = [pipe]
        self.addCleanup(lambda: [os.close(end) for end in open_ends])
        program, window = self.launch()
        fed = []  # (time before the write, commas fed so far)
        data = b""

        def feed(chunk):
            nonlocal data
            data += chunk
            fed.append((time.monotonic(), data.count(b",")))
            os.write(pipe, chunk)

        with TitleWatch(self.session.desktop, window) as watch:
            wait_until(watch.latest, timeout=20, what="the title watch to start")
            self.click_start(window)
            # A few commas at a time, with pauses the title must not lag behind.
            for round_number in range(1, 9):
                feed(b"v" + b"x," * round_number)
                time.sleep(0.25)
            # Then a steady stream: the title keeps up, but paced.
            fast_start = time.monotonic()
            while time.monotonic() - fast_start < 1.5:
                feed(b"7,")
                time.sleep(0.01)
            fast_end = time.monotonic()
            os.close(open_ends.pop())
            box = self.wait_for_box(program)
            changes = watch.snapshot()

        expected, commas, characters = converted(data)
        self.assert_confirmation(box, summary_for(commas, characters))
        counts = [(seen, int(title.rsplit(" ", 1)[1])) for seen, title in changes
                  if title.startswith(title_for(""))]
        self.assertTrue(counts, f"the title never showed a count: {changes}")
        self.assertEqual(counts[-1][1], commas, "the title ends at the exact count")
        self.assertEqual(self.windows.title(window), title_for(commas))

        lags = []
        for written, total in fed[:8]:
            shown = next((seen for seen, count in counts if count >= total), None)
            self.assertIsNotNone(shown, f"the title never reached {total}")
            lags.append(shown - written)
            self.assertLess(shown - written, TITLE_LAG_LIMIT,
                            f"the title took {shown - written:.3f} s to reach {total}")
        for seen, count in counts:
            fed_by_then = max((total for written, total in fed if written <= seen), default=0)
            self.assertLessEqual(count, fed_by_then, "the title ran ahead of the input")
        # xprop reads the title when it gets to a change, so two quick
        # changes may both read as the later one: only the order is certain.
        self.assertEqual([c for _, c in counts], sorted(c for _, c in counts),
                         "the title went back")

        steady = [seen for seen, _ in counts if fast_start + 0.1 <= seen <= fast_end]
        duration = fast_end - fast_start - 0.1
        self.assertLessEqual(len(steady), duration / 0.030 + 3,
                             f"{len(steady)} titles in {duration:.2f} s: more than ~33 a second")
        self.assertGreaterEqual(len(steady), duration * 10,
                                f"{len(steady)} titles in {duration:.2f} s: fewer than 10 a second")
        gaps = [b - a for a, b in zip(steady, steady[1:])]
        print(f"title: lagged {max(lags) * 1000:.0f} ms at most behind a pause; "
              f"{len(steady) / duration:.1f} titles a second while streaming, "
              f"longest pause {max(gaps) * 1000:.0f} ms", file=sys.stderr)
        self.assertLess(max(gaps), 0.3, "the title stood still while commas came in")

        self.windows.press_key(box.window, "Escape")
        self.assert_exits_with_zero(program)
        self.assertEqual(self.read_file(OUTPUT), expected)


if __name__ == "__main__":
    unittest.main()
