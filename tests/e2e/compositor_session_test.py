"""comma2crlf in a Wayland desktop session (a headless weston), once with
Xwayland, as GNOME and KDE offer it, and once without. The program gets
DISPLAY and WAYLAND_DISPLAY as such a session sets them and no
QT_QPA_PLATFORM: it must pick X itself wherever X answers.

Start and the summary's Yes are pressed through AT-SPI (no xdotool on
Wayland). The input is a named pipe fed in steps; after each step the title
with that step's count must reach the display server before the next step
is fed, and the window keeps serving its event loop while the run waits:
it answers the accessibility bus and repaints.

Closing the window is left to the X tests: a headless weston has no input
device to click a close box with, and no way for a client of its own to ask
it to close another's window.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from desktop_session import DesktopSession, flatten
from program_under_test import (INPUT, OUTPUT, WINDOW_TITLE, converted, program_path,
                                summary_for)
from stepped_input import SteppedInput, assert_title_history, follow_in_steps
from waiting import wait_until
from wayland_desktop import WaylandDesktop
from x_windows import TitleWatch

PATIENCE = 20.0
# The steps the input arrives in: each adds commas, the last one none.
STEPS = [b"a,b", b",1,2,3", b"x" * 5000 + b",", b",,,,,,,", b"end"]
STORED_PLACE = (748, 154)


class CompositorSessionCase(unittest.TestCase):
    xwayland = False

    def setUp(self):
        self.program_path = program_path()
        self.folder = tempfile.mkdtemp(prefix="comma2crlf-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.desktop = WaylandDesktop(xwayland=self.xwayland)
        self.session = DesktopSession(self.desktop, platform=None)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.program_log = os.path.join(self.folder, "..", os.path.basename(self.folder) + ".log")
        self.addCleanup(lambda: os.path.exists(self.program_log) and os.unlink(self.program_log))

    def program_output(self):
        with open(self.program_log, "rb") as log:
            return log.read().decode(errors="replace").strip()

    def launch_on_pipe(self):
        """Starts the program on a named pipe as its input; returns
        (program, the pipe's SteppedInput)."""
        stepped = SteppedInput(os.path.join(self.folder, INPUT))
        self.addCleanup(stepped.close)
        program = self.session.launch(self.program_path, self.folder, self.program_log)
        return program, stepped

    def alive(self, program):
        if not program.running():
            self.fail(f"the program ended (exit code {program.popen.returncode}): "
                      f"{self.program_output()}")

    def press_start(self, program):
        wait_until(lambda: self.alive(program) or self.session.press(program.pid, "Start"),
                   timeout=PATIENCE, what="Start in the accessibility tree", interval=0.1)

    def follow(self, program, stepped, titles_seen):
        """Feeds STEPS, each only once the title with the previous count has
        reached the display server; then checks the titles' whole history.
        titles_seen() gives [(time seen, title)] as the server got them."""

        def latest_title():
            self.alive(program)
            titles = titles_seen()
            return titles[-1][1] if titles else None

        follow_in_steps(self, latest_title, stepped, STEPS, timeout=PATIENCE)
        assert_title_history(self, titles_seen(), stepped.fed, stepped.data.count(b","))

    def finish(self, program, stepped):
        """Ends the input, answers the summary through AT-SPI, checks the end."""
        stepped.close()
        expected, commas, characters = converted(stepped.data)

        def summary_shown():
            self.alive(program)
            for node in flatten(self.session.accessible_tree(program.pid)):
                if node["role"] in ("dialog", "alert") and node["name"] == "Confirm" \
                        and "showing" in node["states"]:
                    return [n.get("text") or n["name"] for n in flatten(node.get("children", []))
                            if n["role"] == "label"]
            return None

        texts = wait_until(summary_shown, timeout=PATIENCE, what="the summary box", interval=0.1)
        self.assertIn(summary_for(commas, characters), texts)
        wait_until(lambda: self.session.press(program.pid, "Yes", "Confirm"),
                   timeout=PATIENCE, what="Yes in the summary box", interval=0.1)
        try:
            code = program.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.fail(f"the program still runs {PATIENCE} s after its summary was answered")
        self.assertEqual(code, 0, f"exit code; the program said: {self.program_output()}")
        with open(os.path.join(self.folder, OUTPUT), "rb") as output:
            self.assertEqual(output.read(), expected)


class WaylandOnlyTest(CompositorSessionCase):
    """No X server: the program runs on Wayland."""

    def compositor_titles(self):
        # libwayland 1.22 writes the object's id after "#", 1.21 after "@".
        return [(seen, match.group(1)) for seen, match in
                self.desktop.log.matches(r'xdg_toplevel[@#]\d+\.set_title\("(.*)"\)$')]

    def test_titles_reach_the_compositor_while_the_run_goes(self):
        program, stepped = self.launch_on_pipe()
        self.wait_for_the_window(program)
        self.press_start(program)
        self.follow(program, stepped, self.compositor_titles)
        self.finish(program, stepped)

    def test_window_answers_and_repaints_while_the_run_waits_for_input(self):
        program, stepped = self.launch_on_pipe()
        self.wait_for_the_window(program)
        self.press_start(program)
        follow_in_steps(self, lambda: self.alive(program) or self.latest_title(), stepped,
                        [b"a,b"], timeout=PATIENCE)

        # The run waits for the rest of the input: Start, pressed again,
        # answers the accessibility bus and is drawn pressed, and starts
        # nothing.
        before = len(self.desktop.log.lines())
        self.assertTrue(self.session.press(program.pid, "Start", timeout=PATIENCE),
                        "Start not found during the run")
        wait_until(lambda: self.alive(program) or [
            text for _, text in self.desktop.log.lines()[before:]
            if re.search(r"wl_surface[@#]\d+\.commit\(\)$", text)],
            timeout=PATIENCE, what="the window's repaint to reach the compositor")
        follow_in_steps(self, lambda: self.alive(program) or self.latest_title(), stepped,
                        [b",c"], timeout=PATIENCE)
        self.finish(program, stepped)

    def wait_for_the_window(self, program):
        wait_until(lambda: self.alive(program) or WINDOW_TITLE in
                   [title for _, title in self.compositor_titles()],
                   timeout=PATIENCE, what="the window's title at the compositor")

    def latest_title(self):
        titles = self.compositor_titles()
        return titles[-1][1] if titles else None


class XwaylandTest(CompositorSessionCase):
    """Xwayland beside the compositor: the program chooses X by itself."""

    xwayland = True

    def x_window(self, program):
        def found():
            self.alive(program)
            try:
                out = self.desktop.run_client(["xdotool", "search", "--all", "--onlyvisible",
                                               "--pid", str(program.pid), "--name", "Konverze"])
            except RuntimeError:
                return None  # xdotool says so when it finds nothing
            return [int(w) for w in out.split()]

        windows = wait_until(found, timeout=PATIENCE, what="the program's window on Xwayland")
        self.assertEqual(len(windows), 1, f"one main window: {windows}")
        return windows[0]

    def test_runs_on_x_asks_for_its_place_and_titles_arrive_while_the_run_goes(self):
        program, stepped = self.launch_on_pipe()
        window = self.x_window(program)
        hints = self.desktop.run_client(["xprop", "-id", str(window), "WM_NORMAL_HINTS"])
        # weston places X windows itself: what counts is the request.
        located = re.search(r"(user|program) specified location: (-?\d+), (-?\d+)", hints)
        self.assertIsNotNone(located, f"no position asked for: {hints}")
        self.assertEqual((int(located.group(2)), int(located.group(3))), STORED_PLACE)

        with TitleWatch(self.desktop, window) as watch:
            wait_until(watch.latest, timeout=PATIENCE, what="the title watch to start")
            self.press_start(program)
            self.follow(program, stepped, watch.snapshot)
        self.finish(program, stepped)


if __name__ == "__main__":
    unittest.main()
