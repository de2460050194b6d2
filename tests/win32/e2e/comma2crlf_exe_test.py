"""comma2crlf.exe under Wine on a private X desktop with openbox, used as a
person would use it: Start is clicked where the layout puts it, boxes are
answered with the keyboard or their close box, and what the windows show is
read from outside (window_probe.exe on the same Wine server, and the X side).

Usage: comma2crlf_exe_test.py --exe comma2crlf.exe --probe window_probe.exe
                              --shell-tests win32_shell_tests.exe [unittest options]
Each session of Wine runs in a copy of the build tree's prefix, which
scripts/wine-emulator.sh makes.
Exit code 77 when Wine cannot run the program on this machine.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))

from drained_output import DrainedOutput  # noqa: E402
from failing_storage import FailingStorage  # noqa: E402
from fuse_mirror import FuseMirror  # noqa: E402
from stepped_input import shown_count  # noqa: E402
from waiting import WaitTimedOut, wait_until  # noqa: E402
from wine_session import WindowProbe, WinePrefix, WineSession, WineUnavailable  # noqa: E402
from x_desktop import XDesktop  # noqa: E402
from x_windows import XWindows  # noqa: E402

CAPTION = "Konverze čárky na 13+10"
MISSING = "Nenalezen vstupní soubor, aplikace bude ukončena!!"
START_CENTRE = (128 + 75 // 2, 152 + 25 // 2)  # in the client area, from the layout
YES = [{"label": "&Yes", "default": True}]
OK = [{"label": "OK", "default": True}]
WINDOW_TIMEOUT = 60.0  # a first Wine start on a loaded machine is slow
RUN_TIMEOUT = 120.0

settings = argparse.Namespace()


def summary(commas, characters):
    return f"Hotovo!!\nPočet čárek: {commas}\nPočet znaků: {characters}"


def converted(data):
    """The output of an input with no end-of-file mark."""
    return data.replace(b",", b"\r\n")


def application_title(exe):
    """The failure box's caption: the file name up to its first full stop,
    all but the first character in lower case."""
    stem = os.path.basename(exe).split(".")[0]
    return stem[:1] + stem[1:].lower()


class RunningProgram:
    """One comma2crlf.exe, started in a folder, watched from outside."""

    def __init__(self, case, folder):
        self.case = case
        self.process = case.wine.start(settings.exe, folder)
        self.window = wait_until(self._main_window, timeout=WINDOW_TIMEOUT,
                                 what="the main window on the X side")

    def _main_window(self):
        for window in case_windows(self.case, self.process.pid):
            if not self.case.x.is_dialog(window):
                return window
        return None

    def look(self):
        return self.case.probe.look()

    def click_start(self):
        self.case.x.click_in(self.window, *START_CENTRE)

    def wait_for_box(self, or_end=False):
        """The one message box of the program, from window_probe.exe, and its
        X window; with `or_end`, (None, None) if the program ends first."""
        def unless_ended(look):
            return lambda: "ended" if or_end and not self.process.running() else look()

        box = wait_until(unless_ended(self._single_box), timeout=RUN_TIMEOUT,
                         what="a message box" + (" or the program's end" if or_end else ""))
        if box == "ended":
            return None, None
        # The probe tells the icon by the pixels on screen, so a box found
        # before its first paint shows none yet. Every box of ours has an
        # icon: give it a moment, then report what it shows.
        deadline = time.monotonic() + 5
        while box["icon"] == "none" and time.monotonic() < deadline:
            time.sleep(0.05)
            box = self._single_box() or box
        x_box = wait_until(unless_ended(lambda: [w for w in case_windows(self.case, self.process.pid)
                                                 if w != self.window and self.case.x.viewable(w)]),
                           timeout=WINDOW_TIMEOUT, what="the box on the X side")
        return (None, None) if x_box == "ended" else (box, x_box[0])

    def _single_box(self):
        boxes = self.look()["boxes"]
        self.case.assertLessEqual(len(boxes), 1, boxes)
        return boxes[0] if boxes else None

    def wait_until_box_gone(self):
        wait_until(lambda: not self.look()["boxes"], timeout=WINDOW_TIMEOUT,
                   what="the box to close")

    def exit_code(self):
        return self.process.wait(timeout=WINDOW_TIMEOUT)


def case_windows(case, pid):
    return case.x.windows_of(pid)


class DesktopCase(unittest.TestCase):
    """One X desktop and one Wine server for all the cases of a class; a
    fresh working folder for each case."""

    screen = (1280, 1024)

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(XDesktop(screen=cls.screen))
        cls.wine = cls.enterClassContext(WineSession(settings.prefix, cls.desktop))
        cls.x = XWindows(cls.desktop)
        cls.probe = WindowProbe(cls.wine, settings.probe)

    def setUp(self):
        self.use_a_new_folder()

    def use_a_new_folder(self):
        """A fresh working folder, for the case or for one of its subtests."""
        self.folder = tempfile.mkdtemp(prefix="comma2crlf-exe-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_input(self, data):
        with open(self.path("curve.txt"), "wb") as f:
            f.write(data)

    def output(self):
        with open(self.path("curve-out.txt"), "rb") as f:
            return f.read()

    def start(self):
        program = RunningProgram(self, self.folder)
        # A case that fails half-way leaves no program behind for the next.
        self.addCleanup(program.process.stop)
        return program

    def shows_program_icon(self, window):
        """Whether the window's icon on the X side (_NET_WM_ICON: width,
        height, ARGB pixels, for each size) has the orange of our comma,
        which Wine's default icon lacks."""
        values = self.x.properties(window, {"_NET_WM_ICON": "32c"})["_NET_WM_ICON"] or []
        orange = (0xE8, 0x59, 0x0C)
        return any(all(abs(((pixel >> shift) & 0xFF) - part) <= 8
                       for shift, part in zip((16, 8, 0), orange))
                   for pixel in values[2:])

    def assert_box(self, box, caption, texts, buttons, icon):
        self.assertEqual((box["caption"], box["texts"], box["buttons"], box["icon"]),
                         (caption, texts, buttons, icon))


class WindowAndRunsTest(DesktopCase):
    def test_window_layout_and_closing_without_start(self):
        self.write_input(b"a,b")
        program = self.start()
        form = program.look()["form"]
        self.assertEqual(form["caption"], CAPTION)
        self.assertTrue(self.shows_program_icon(program.window), "no MAINICON for the window")
        # Outer window and button as laid out, in Windows' own coordinates.
        self.assertEqual(form["rect"], [748, 154, 337, 346])
        self.assertEqual(form["controls"],
                         [{"class": "Button", "text": "Start", "rect": [128, 152, 75, 25]}])
        self.assertEqual(self.x.title(program.window), CAPTION)

        self.x.close(program.window)
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(sorted(os.listdir(self.folder)), ["curve.txt"])

    def test_success_shows_the_summary_and_ends(self):
        # Commas at both ends, CR LF and NUL kept, bytes past 0x1A never read.
        data = b",x\r\n\x00\xff,\xc4\x8d,," + b"\x1aA,B"
        self.write_input(data)
        program = self.start()
        program.click_start()
        box, x_box = program.wait_for_box()
        self.assert_box(box, "Confirm", [summary(4, 7)], YES, "question")
        self.assertFalse(program.look()["form"]["enabled"], "the box is not modal")
        screen_width, screen_height = program.look()["screen"]
        left, top, width, height = box["rect"]
        self.assertLessEqual(abs(2 * left + width - screen_width), 2, box["rect"])
        self.assertLessEqual(abs(2 * top + height - screen_height), 2, box["rect"])
        self.assertEqual(self.x.title(program.window), "Počet čárek: 4")

        self.x.press_key(x_box, "Return")
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(self.output(), b"\r\nx\r\n\x00\xff\r\n\xc4\x8d\r\n\r\n")

    def test_missing_input_says_so_and_ends_without_touching_the_disk(self):
        program = self.start()
        # Start has the focus from the beginning: Enter presses it.
        self.x.press_key(program.window, "Return")
        box, x_box = program.wait_for_box()
        self.assert_box(box, "Confirm", [MISSING], YES, "question")

        self.x.press_key(x_box, "Escape")
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(os.listdir(self.folder), [])

    def test_io_failures_leave_the_window_ready_for_a_new_run(self):
        self.write_input(b"1,2,3")
        program = self.start()
        failures = [
            # A folder in the output's place cannot be opened for writing.
            ("File access denied.", lambda: os.mkdir(self.path("curve-out.txt")),
             lambda _: os.rmdir(self.path("curve-out.txt"))),
            # Another program holds the output, sharing reads only.
            ("I/O error 32.", lambda: self.probe.hold(self.path("curve-out.txt")),
             lambda hold: hold.release()),
        ]
        for text, make, mend in failures:
            with self.subTest(text):
                obstacle = make()
                program.click_start()
                box, x_box = program.wait_for_box()
                self.assert_box(box, application_title(settings.exe), [text], OK, "error")
                self.x.press_key(x_box, "Return")
                program.wait_until_box_gone()
                self.assertTrue(program.look()["form"]["enabled"])
                mend(obstacle)

        program.click_start()
        box, x_box = program.wait_for_box()
        self.assert_box(box, "Confirm", [summary(2, 3)], YES, "question")
        self.x.close(x_box)
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(self.output(), b"1\r\n2\r\n3")


class RunHeldByItsOutputTest(DesktopCase):
    """Runs whose output is a pipe the test drains: while the test does not
    read, the run is held at the full pipe, and everything the window does
    meanwhile is done while a run goes, however fast the machine."""

    # Many times what the ring and the pipe hold: a run stopped part-way
    # has written only a little of it.
    data = b"7," * (4 << 20)

    def start_held_run(self):
        """Start pressed on `data`, and the title seen counting: the run is
        under way, and held."""
        self.write_input(self.data)
        output = self.enterContext(DrainedOutput(self.path("curve-out.txt")))
        program = self.start()
        program.click_start()
        wait_until(lambda: shown_count(self.x.title(program.window)),
                   timeout=RUN_TIMEOUT, what="the title to count the run's first commas")
        return program, output

    def drain_to_the_summary(self, program, output):
        """Lets the run go to its end; its summary box, answered."""
        output.drain_to_end(RUN_TIMEOUT)
        box, x_box = program.wait_for_box()
        commas = self.data.count(b",")
        self.assert_box(box, "Confirm", [summary(commas, commas)], YES, "question")
        self.assertEqual(self.x.title(program.window), f"Počet čárek: {commas}")
        self.x.press_key(x_box, "Return")
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(output.data, converted(self.data))

    def assert_output_as_a_failure_leaves_it(self, written):
        """What a run that failed or was stopped part-way leaves as its
        output: the one place that says so. A prefix of the conversion,
        short of the whole; the input as it was."""
        whole = converted(self.data)
        self.assertLess(len(written), len(whole), "the run went on to its end")
        self.assertEqual(written, whole[:len(written)], "not a prefix of the conversion")
        with open(self.path("curve.txt"), "rb") as f:
            self.assertEqual(f.read(), self.data)

    def test_the_window_answers_while_the_run_is_held(self):
        program, output = self.start_held_run()
        # Longer than the five seconds without a message taken after which
        # Windows calls a window hung and shows its ghost instead.
        asked = self.probe.answers(6000)
        self.assertEqual((asked["unanswered"], asked["hung"]), (0, 0), asked)
        self.assertGreater(asked["answered"], 0, asked)
        self.assertEqual(program.look()["boxes"], [], "the run ended while the test held it")
        self.drain_to_the_summary(program, output)

    def test_title_counts_while_the_run_goes(self):
        program, output = self.start_held_run()
        whole = converted(self.data)
        for _ in range(4):
            output.drain(output.capacity(), RUN_TIMEOUT)
            # A comma counts once its CR is out: the output holds at least
            # what was drained, and at most a pipe's worth more.
            drained = output.data.count(b"\r")
            most = whole[:len(output.data) + output.capacity()].count(b"\r")

            def caught_up():
                count = shown_count(self.x.title(program.window)) or 0
                if count > most:
                    self.fail(f"the title shows {count} commas, the output holds at most {most}")
                return count >= drained

            wait_until(caught_up, timeout=RUN_TIMEOUT,
                       what=f"the title to count the {drained} commas drained so far")
        self.drain_to_the_summary(program, output)

    def type_during_the_run(self, program):
        """Space and Enter on the window, as real key presses; then Space held
        down until Start shows it held, so that everything typed before it
        has been taken. Whether it was taken while the run went."""
        run = self.desktop.run_client
        run(["xdotool", "windowactivate", "--sync", str(program.window)])
        run(["xdotool", "key", "space", "Return"])
        run(["xdotool", "keydown", "space"])
        try:
            wait_until(lambda: self.probe.pushed()["start"], timeout=WINDOW_TIMEOUT,
                       what="Start to be held down by Space")
            taken = True
        except WaitTimedOut:
            # A window that takes no keys while it runs has them queued for
            # its box: what follows shows what they do there.
            taken = False
        run(["xdotool", "keyup", "space"])
        return taken

    def answer_with_space(self, x_box):
        """Space held down on the box until its button shows it held: the
        box has taken everything typed before, and is still up. Then let go."""
        run = self.desktop.run_client
        run(["xdotool", "windowactivate", "--sync", str(x_box)])
        run(["xdotool", "keydown", "space"])
        try:
            wait_until(lambda: self.probe.pushed()["box"], timeout=WINDOW_TIMEOUT,
                       what="the box's button to be held down by Space: was the box still up?")
        finally:
            run(["xdotool", "keyup", "space"])

    def test_keys_typed_during_a_run_leave_its_box_up_until_it_is_answered(self):
        commas = self.data.count(b",")
        endings = {
            "the summary": (lambda: None, "Confirm", [summary(commas, commas)], YES, "question"),
            # Its name taken away while the run is held at it: the run
            # fails before it writes its next block.
            "a failure": (lambda: os.unlink(self.path("curve-out.txt")),
                          application_title(settings.exe), ["File not found."], OK, "error"),
        }
        for ending, (obstacle, caption, texts, buttons, icon) in endings.items():
            with self.subTest(ending):
                self.use_a_new_folder()
                program, output = self.start_held_run()
                obstacle()
                taken = self.type_during_the_run(program)
                output.drain_to_end(RUN_TIMEOUT)

                box, x_box = program.wait_for_box(or_end=True)
                self.assertIsNotNone(box, "the box went before it was answered")
                self.assertTrue(taken, "the window took no keys while the run went")
                self.assert_box(box, caption, texts, buttons, icon)
                self.answer_with_space(x_box)
                if ending == "the summary":
                    self.assertEqual(program.exit_code(), 0)
                    self.assertEqual(output.data, converted(self.data))
                else:
                    program.wait_until_box_gone()
                    self.assertTrue(program.look()["form"]["enabled"])
                    self.assert_output_as_a_failure_leaves_it(output.data)
                    self.x.close(program.window)
                    self.assertEqual(program.exit_code(), 0)

    def test_closing_the_window_during_a_run_stops_it_and_ends_the_program(self):
        # The run stops at its next block once the pipe takes the one it is
        # writing; a pipe nobody reads holds it for good, and the program
        # leaves it after its patience (Form1Presenter::stop_patience, 5 s)
        # and ends all the same. No box comes up that anyone would have to
        # answer.
        for read_on in (True, False):
            with self.subTest(output_read_on=read_on):
                self.use_a_new_folder()
                program, output = self.start_held_run()
                self.x.close(program.window)
                if read_on:
                    output.drain_to_end(RUN_TIMEOUT)
                self.assertEqual(program.exit_code(), 0)
                # What the pipe took before the program ended.
                output.drain_to_end(RUN_TIMEOUT)
                self.assert_output_as_a_failure_leaves_it(output.data)


class FailingStorageTest(DesktopCase):
    @classmethod
    def setUpClass(cls):
        # Before the session: the Wine helpers the program starts keep its
        # folder as their own until the session ends them.
        cls.storage = cls.enterClassContext(FailingStorage())
        super().setUpClass()

    def setUp(self):
        self.folder = self.storage.folder

    def test_output_the_storage_fails_to_keep_is_a_failure_and_not_done(self):
        # Every write is taken into the page cache; the storage refuses the
        # bytes only at writeback, which the run must wait for.
        data = b"1,5;2,25\r\n" * 100_000
        self.storage.store("curve.txt", data)
        self.storage.fill()
        program = self.start()

        program.click_start()
        box, x_box = program.wait_for_box()

        # The flush fails with ENOSPC, which Wine reports as ERROR_DISK_FULL
        # (112): a code the Windows table has no text for.
        self.assert_box(box, application_title(settings.exe), ["I/O error 112."], OK, "error")
        self.assertEqual(self.x.title(program.window), f"Počet čárek: {data.count(b',')}")
        self.x.press_key(x_box, "Return")
        program.wait_until_box_gone()
        self.assertTrue(program.look()["form"]["enabled"], "the window stays after a failure")
        with open(self.path("curve.txt"), "rb") as f:
            self.assertEqual(f.read(), data)
        names = set(os.listdir(self.folder))
        self.assertFalse({"curve-out.txt", ".curve-out.txt.comma2crlf-new"} & names,
                         f"a file of the failed run is left: {names}")


class MirroredFolderTest(DesktopCase):
    """curve-out.txt a Linux link to curve.txt through a FUSE mirror of the
    working folder: a file Windows (and Wine) cannot tell for the input."""

    @classmethod
    def setUpClass(cls):
        # Before the session, as for the failing storage: the Wine helpers
        # keep the program's folders until the session ends them.
        cls.mirrored = cls.enterClassContext(FuseMirror())
        super().setUpClass()

    def setUp(self):
        self.folder = self.mirrored.folder

    def test_an_output_linked_to_the_input_through_the_mirror_keeps_the_input(self):
        data = b"1,5;2,25\r\n" * 30_000
        expected = data.replace(b",", b"\r\n")
        ways = {"run in the folder": (self.mirrored.folder, self.mirrored.mirror),
                "run in the mirror": (self.mirrored.mirror, self.mirrored.folder)}
        for case, (here, there) in ways.items():
            with self.subTest(case):
                for name in os.listdir(self.mirrored.mirror):
                    os.unlink(os.path.join(self.mirrored.mirror, name))
                self.folder = here
                self.write_input(data)
                os.symlink(os.path.join(there, "curve.txt"), self.path("curve-out.txt"))
                program = self.start()

                program.click_start()
                box, x_box = program.wait_for_box()

                with open(self.path("curve.txt"), "rb") as f:
                    self.assertTrue(f.read() == data, "the input was harmed")
                self.assert_box(box, "Confirm", [summary(data.count(b","), len(data)
                                                         - data.count(b","))], YES, "question")
                self.x.close(x_box)
                self.assertEqual(program.exit_code(), 0)
                self.assertFalse(os.path.islink(self.path("curve-out.txt")), "the link was kept")
                self.assertTrue(self.output() == expected, "curve-out.txt is not the conversion")
                self.assertEqual(sorted(os.listdir(self.folder)), ["curve-out.txt", "curve.txt"])


class SmallScreenTest(DesktopCase):
    # Smaller than the stored place needs (1085 x 500) in both directions.
    screen = (1024, 480)

    def test_the_window_moves_just_enough_to_be_wholly_on_the_screen(self):
        self.write_input(b"1,2")
        program = self.start()
        look = program.look()
        left, top, right, bottom = look["work_area"]
        self.assertLess(right - left, 748 + 337, look)
        self.assertLess(bottom - top, 154 + 346, look)
        # Against the work area's right and bottom edges, and no further;
        # openbox lifts a window that touches the bottom edge by one more
        # pixel (measured: asked for 134 on a 480-pixel screen, shown at 133).
        x, y, width, height = look["form"]["rect"]
        self.assertEqual((x, width, height), (right - 337, 337, 346), look)
        self.assertIn(y, (bottom - 346, bottom - 346 - 1), look)

        program.click_start()
        box, x_box = program.wait_for_box()
        self.assert_box(box, "Confirm", [summary(1, 2)], YES, "question")
        self.x.press_key(x_box, "Return")
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(self.output(), b"1\r\n2")


class TaskbarTest(DesktopCase):
    """The taskbar button's progress under Wine, whose shell never says that
    a window's button exists (no TaskbarButtonCreated, even on its own
    desktop with a taskbar): without that word the program leaves the
    taskbar alone; told it, as Explorer tells it, it reaches Wine's taskbar
    list through COM, whose progress calls do nothing. Either way a run, and
    a failed one before it, goes as ever."""

    def test_runs_go_as_ever_with_and_without_a_taskbar_button(self):
        data = b"1,5;2,25\r\n" * 400_000
        for announced in (False, True):
            with self.subTest(taskbar_button=announced):
                for name in os.listdir(self.folder):
                    path = self.path(name)
                    os.rmdir(path) if os.path.isdir(path) else os.unlink(path)
                self.write_input(data)
                os.mkdir(self.path("curve-out.txt"))
                program = self.start()
                if announced:
                    self.probe.announce_taskbar_button()

                program.click_start()
                box, x_box = program.wait_for_box()
                self.assert_box(box, application_title(settings.exe), ["File access denied."],
                                OK, "error")
                self.x.press_key(x_box, "Return")
                program.wait_until_box_gone()
                os.rmdir(self.path("curve-out.txt"))
                program.click_start()
                box, x_box = program.wait_for_box()
                self.assert_box(box, "Confirm", [summary(800_000, 3_200_000)], YES, "question")
                self.x.press_key(x_box, "Return")
                self.assertEqual(program.exit_code(), 0)
                self.assertEqual(self.output(), data.replace(b",", b"\r\n"))


class WindowTestsOnADesktop(DesktopCase):
    def test_the_windows_own_tests_pass_on_a_desktop(self):
        # The shell tests that need a window: ctest runs them with no
        # display, where Wine makes none and they are skipped.
        said = self.wine.run(settings.shell_tests,
                             "--gtest_filter=WindowOnTheTaskbar.*:WindowAtAnotherResolution.*",
                             timeout=RUN_TIMEOUT)
        self.assertIn("[  PASSED  ]", said)
        self.assertNotIn("SKIPPED", said)


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_program_ends_at_once_with_0(self):
        folder = tempfile.mkdtemp(prefix="comma2crlf-exe-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        # The session's end takes down the explorer.exe Wine leaves behind
        # without a display.
        with WineSession(settings.prefix, None) as wine:
            program = wine.start(settings.exe, folder)
            self.assertEqual(program.wait(timeout=WINDOW_TIMEOUT), 0)
        self.assertEqual(os.listdir(folder), [])


def main(parser=None, wine_must_run=False):
    """Runs the cases the command line names (all by default) on the
    programs it gives. Options a caller added to `parser` land in `settings`
    beside these. Where Wine cannot run the program the cases are skipped
    (exit code 77), or fail when `wine_must_run`."""
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, type=os.path.abspath)
    parser.add_argument("--probe", required=True, type=os.path.abspath)
    parser.add_argument("--shell-tests", required=True, type=os.path.abspath)
    _, rest = parser.parse_known_args(namespace=settings)
    try:
        settings.prefix = WinePrefix(settings.exe)
    except WineUnavailable as reason:
        if wine_must_run:
            print(f"Wine cannot run the program: {reason}", file=sys.stderr)
            return 1
        print(f"skipped: {reason}", file=sys.stderr)
        return 77
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
