"""comma2crlf started where there is no desktop at all (a text console, an
ssh login, a service), or where DISPLAY names a screen its X server does
not have: one line on standard error saying what it needs, exit code 0, and
no file touched.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from program_under_test import INPUT, OUTPUT, folder_state, program_path
from x_desktop import XDesktop, _display_taken


def free_display():
    return next(n for n in range(150, 400) if not _display_taken(n))


class NoDisplayTest(unittest.TestCase):
    def test_says_what_it_needs_and_ends_with_zero(self):
        program = program_path()
        runtime = tempfile.mkdtemp(prefix="no-display-runtime-")  # no compositor in it
        self.addCleanup(shutil.rmtree, runtime, True)
        # A server with screen 0 only: the connection succeeds, the screen
        # is not there.
        x_server = self.enterContext(XDesktop(window_manager=False))
        environments = {
            "nothing set": {},
            "displays that do not answer": {"DISPLAY": f":{free_display()}",
                                            "WAYLAND_DISPLAY": "no-such-compositor"},
            "a screen the X server does not have": {
                "DISPLAY": f":{x_server.display}.1",
                "XAUTHORITY": x_server.env()["XAUTHORITY"]},
        }
        for case, displays in environments.items():
            with self.subTest(case):
                folder = tempfile.mkdtemp(prefix="comma2crlf-e2e-")
                self.addCleanup(shutil.rmtree, folder, True)
                for name, data in ((INPUT, b"1,2,3"), (OUTPUT, b"an earlier result")):
                    with open(os.path.join(folder, name), "wb") as file:
                        file.write(data)
                before = folder_state(folder)
                env = {name: value for name, value in os.environ.items()
                       if name not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                       "QT_QPA_PLATFORM", "XAUTHORITY")}
                env["XDG_RUNTIME_DIR"] = runtime
                env.update(displays)

                done = subprocess.run([program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=20)

                self.assertEqual(done.returncode, 0, f"exit code; said: {done.stderr!r}")
                self.assertEqual(done.stdout, b"")
                lines = done.stderr.decode(errors="replace").splitlines()
                self.assertEqual(len(lines), 1, f"one line: {done.stderr!r}")
                for needed in ("desktop session", "X11", "Wayland"):
                    self.assertIn(needed, lines[0])
                self.assertEqual(folder_state(folder), before)


if __name__ == "__main__":
    unittest.main()
