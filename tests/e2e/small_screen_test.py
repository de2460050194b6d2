"""comma2crlf on screens smaller than its stored place needs (748,154 and
337x346 want at least 1085x500 at 96 dpi): the window moves just far enough
to lie wholly on the screen, Start included.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import os
import shutil
import tempfile
import unittest

from desktop_session import DesktopSession, flatten
from program_under_test import OUTER_FRAME, START_BUTTON, ProgramTestCase, program_path
from x_desktop import XDesktop

_, _, WIDTH, HEIGHT = OUTER_FRAME


class SmallScreenCase(ProgramTestCase):
    """A ProgramTestCase on a screen of `screen` pixels, the program run with
    `program_env`."""

    screen = (1024, 480)
    program_env = {}

    def setUp(self):
        self.program_path = program_path()
        self.folder = tempfile.mkdtemp(prefix="comma2crlf-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.session = DesktopSession(XDesktop(screen=self.screen), program_env=self.program_env)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.windows = self.session.windows
        self._launches = 0

    def assert_wholly_on_screen(self, program, window):
        outer = self.windows.outer_rect(window)
        screen = self.windows.screen_rect()
        self.assertTrue(outer.x >= 0 and outer.y >= 0 and outer.x + outer.width <= screen.width
                        and outer.y + outer.height <= screen.height,
                        f"the window {outer} runs off the screen {screen}")
        buttons = [node for node in flatten(self.session.accessible_tree(program.pid))
                   if node["role"] == "push button" and node["name"] == "Start"]
        self.assertEqual(len(buttons), 1)
        x, y, width, height = buttons[0]["extents"]
        self.assertTrue(0 <= x and x + width <= screen.width and 0 <= y
                        and y + height <= screen.height, f"Start at {buttons[0]['extents']}")
        return outer


class SmallScreenTest(SmallScreenCase):
    def test_window_moves_just_onto_the_screen(self):
        program, window = self.launch()
        outer = self.assert_wholly_on_screen(program, window)
        # Right and bottom edges on the screen's, the size as stored.
        self.assertEqual((outer.x, outer.y, outer.width, outer.height),
                         (1024 - WIDTH, 480 - HEIGHT, WIDTH, HEIGHT))


class ScaledScreenTest(SmallScreenCase):
    """1600x1200 at a scale factor of 2: 800x600 logical pixels."""

    screen = (1600, 1200)
    program_env = {"QT_SCALE_FACTOR": "2"}

    def test_window_lies_wholly_on_the_scaled_screen(self):
        program, window = self.launch()
        outer = self.assert_wholly_on_screen(program, window)
        # Moved left only: 2 * (800 - 337), give or take the frame's rounding.
        self.assertLessEqual(abs(outer.x - 2 * (800 - WIDTH)), 2, outer)
        self.assertLessEqual(abs(outer.y - 2 * 154), 2, outer)


if __name__ == "__main__":
    unittest.main()
