"""comma2crlf as its user sees it: its window, its boxes, and what a run
should leave on disk. Knows the program's texts and layout; the desktop it
runs on comes from desktop_session."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass

from desktop_session import DesktopSession, flatten
from waiting import wait_until
from x_screenshot import Screenshot, dominant_hue

WINDOW_TITLE = "Konverze čárky na 13+10"
OUTER_FRAME = (748, 154, 337, 346)
START_BUTTON = (128, 152, 75, 25)
INPUT, OUTPUT = "curve.txt", "curve-out.txt"
# Where a run writes its new output until it is whole and renamed over OUTPUT.
BESIDE = ".curve-out.txt.comma2crlf-new"
INPUT_MISSING = "Nenalezen vstupní soubor, aplikace bude ukončena!!"
# The application's title, from the executable's name.
FAILURE_CAPTION = "comma2crlf"

# Generous for a loaded 2-core machine; a healthy run needs a fraction.
PATIENCE = 20.0


def title_for(commas):
    return f"Počet čárek: {commas}"


def summary_for(commas, characters):
    return f"Hotovo!!\nPočet čárek: {commas}\nPočet znaků: {characters}"


def converted(data):
    """What a run makes of `data`: (output bytes, commas, characters)."""
    end = data.find(b"\x1a")
    kept = data if end < 0 else data[:end]
    commas = kept.count(b",")
    return kept.replace(b",", b"\r\n"), commas, len(kept) - commas


def program_path():
    path = os.environ.get("COMMA2CRLF_PROGRAM")
    if not path:
        raise unittest.SkipTest("COMMA2CRLF_PROGRAM names no program to test")
    return path


@dataclass
class Box:
    """A message box of the program, read from outside."""
    window: int
    caption: str          # the title bar's text, from X
    texts: list           # the labels' texts, from AT-SPI
    buttons: list         # [(name, (x, y, width, height))], screen coordinates
    icon_hue: object      # "blue" for the question mark, "red" for the stop sign


def folder_state(folder):
    """Names, kinds, contents and modification times of a folder's entries."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        content = None
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as file:
                content = file.read()
        state[name] = (info.st_mode, info.st_mtime_ns, content)
    return state


class ProgramTestCase(unittest.TestCase):
    """Each test gets a desktop of its own and an empty working folder."""

    def setUp(self):
        self.program_path = program_path()
        self.folder = tempfile.mkdtemp(prefix="comma2crlf-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.session = self.enterContext(DesktopSession())
        self.windows = self.session.windows
        self._launches = 0

    def run(self, result=None):
        # The program's own output (Qt's warnings) is shown only when a test
        # went wrong; ctest passes it on only then anyway.
        self.logs = tempfile.mkdtemp(prefix="comma2crlf-e2e-logs-")
        result = result if result is not None else self.defaultTestResult()
        problems = len(result.failures) + len(result.errors)
        try:
            return super().run(result)
        finally:
            if len(result.failures) + len(result.errors) != problems:
                self._show_logs()
            shutil.rmtree(self.logs, ignore_errors=True)

    def _show_logs(self):
        for name in sorted(os.listdir(self.logs)):
            with open(os.path.join(self.logs, name), "rb") as log:
                text = log.read().decode(errors="replace").strip()
            if text:
                print(f"--- the program's output, {name} ---\n{text}", file=sys.stderr)

    # --- files --------------------------------------------------------------

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_file(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)

    def read_file(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    # --- the program ----------------------------------------------------------

    def launch(self):
        """Starts the program; returns (process, main window) once the window
        is shown and framed by the window manager."""
        self._launches += 1
        program = self.session.launch(self.program_path, self.folder,
                                     os.path.join(self.logs, f"run{self._launches}.log"))

        window = wait_until(lambda: self.main_window_of(program), timeout=PATIENCE,
                            what="the program's window")
        return program, window

    def main_window_of(self, program):
        """The program's main window once shown and framed; None before."""
        if not program.running():
            self.fail(f"the program ended at start (exit code {program.popen.returncode})")
        for window in self.windows.windows_of(program.pid):
            if (not self.windows.is_dialog(window) and self.windows.viewable(window)
                    and self.windows.frame_extents(window)):
                return window
        return None

    def click_start(self, window):
        x, y, width, height = START_BUTTON
        self.windows.click_in(window, x + width // 2, y + height // 2)

    def box_of(self, program):
        """The program's message box on the screen; None while it shows none."""
        for window in self.windows.windows_of(program.pid):
            if self.windows.is_dialog(window) and self.windows.viewable(window):
                return window
        return None

    def wait_for_box(self, program):
        """Waits for the program's message box and reads it from outside."""

        def shown_box():
            if not program.running():
                self.fail(f"the program ended (exit code {program.popen.returncode}) "
                          "without showing a box")
            return self.box_of(program)

        window = wait_until(shown_box, timeout=PATIENCE, what="a message box")
        caption = self.windows.title(window)
        # The box reaches the accessibility tree a little after the screen.
        return wait_until(lambda: self._read_box(program, window, caption),
                          timeout=PATIENCE, what=f"the box {caption!r} in the accessibility tree",
                          interval=0.1)

    def _read_box(self, program, window, caption):
        for node in flatten(self.session.accessible_tree(program.pid)):
            if node["role"] not in ("dialog", "alert") or node["name"] != caption:
                continue
            if "showing" not in node["states"]:
                continue
            inside = list(flatten(node.get("children", [])))
            texts = [n.get("text") or n["name"] for n in inside
                     if n["role"] == "label" and (n.get("text") or n["name"])]
            buttons = [(n["name"], tuple(n["extents"])) for n in inside
                       if n["role"] == "push button"]
            icons = [n["extents"] for n in inside if n["role"] == "image"]
            if texts and buttons:
                self.assertEqual(len(icons), 1, f"one icon in the box {caption!r}")
                # The icon's kind shows only in its pixels: the question mark
                # is drawn in blue, the stop sign in red.
                hue = dominant_hue(Screenshot(self.session.desktop).region(*icons[0]))
                return Box(window, caption, texts, buttons, hue)
        return None

    def press_button(self, box, name):
        for shown, (x, y, width, height) in box.buttons:
            if shown == name:
                self.windows.click(x + width // 2, y + height // 2)
                return
        self.fail(f"no button {name!r} in {box.buttons}")

    def wait_for_box_gone(self, program, box):
        wait_until(lambda: not program.running() or box.window not in
                   self.windows.windows_of(program.pid),
                   timeout=PATIENCE, what=f"the box {box.caption!r} to close")

    def assert_exits_with_zero(self, program):
        try:
            code = program.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.fail(f"the program still runs {PATIENCE} s after its end was due")
        self.assertEqual(code, 0, "exit code")

    def assert_confirmation(self, box, text):
        """The confirmation box: caption, text, and its single Yes button."""
        self.assertEqual(box.caption, "Confirm")
        self.assertIn(text, box.texts)
        self.assertEqual([name for name, _ in box.buttons], ["Yes"])
        self.assertEqual(box.icon_hue, "blue", "the question icon")

    def assert_failure_box(self, box, text):
        """The failure display: the application's title, the text, a stop
        icon and OK."""
        self.assertEqual(box.caption, FAILURE_CAPTION)
        self.assertEqual(box.texts, [text])
        self.assertEqual([name for name, _ in box.buttons], ["OK"])
        self.assertEqual(box.icon_hue, "red", "the stop icon")
