"""Takes the README's screenshots from the real program on the tests' own X
desktop (tests/e2e/x_desktop.py: Xvfb with openbox and an Xauthority of its
own): the window before Start and the summary box after it, each with a few
pixels of desktop around its frame.

Usage: screenshots.py PROGRAM OUT_DIR
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from owned_process import OwnedProcess  # noqa: E402
from waiting import wait_until  # noqa: E402
from x_desktop import XDesktop  # noqa: E402
from x_windows import XWindows  # noqa: E402

START_CENTRE = (128 + 75 // 2, 152 + 25 // 2)  # in the client area, from the layout
MARGIN = 6
PATIENCE = 30.0


def shoot(desktop, windows, window, path):
    """Saves the window's outer frame and MARGIN pixels around it."""
    wait_until(lambda: windows.frame_extents(window), timeout=PATIENCE, what="the frame")
    time.sleep(0.5)  # let it paint
    frame = windows.outer_rect(window)
    with tempfile.NamedTemporaryFile(suffix=".png") as screen:
        subprocess.run(["import", "-window", "root", screen.name], env=desktop.env(), check=True,
                       stdin=subprocess.DEVNULL, timeout=PATIENCE)
        crop = (f"{frame.width + 2 * MARGIN}x{frame.height + 2 * MARGIN}"
                f"+{frame.x - MARGIN}+{frame.y - MARGIN}")
        subprocess.run(["convert", screen.name, "-crop", crop, "+repage", path], check=True,
                       stdin=subprocess.DEVNULL, timeout=PATIENCE)


def main(program, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="comma2crlf-screenshots-") as folder, \
            XDesktop() as desktop:
        with open(os.path.join(folder, "curve.txt"), "wb") as curve:
            curve.write(b"12.5,13.1,12.9,14.2,15.0")
        windows = XWindows(desktop)
        process = OwnedProcess([program], env=desktop.env(), cwd=folder)
        try:
            def first(dialog):
                return next((w for w in windows.windows_of(process.pid)
                             if windows.is_dialog(w) == dialog and windows.viewable(w)), None)

            window = wait_until(lambda: first(False), timeout=PATIENCE, what="the window")
            shoot(desktop, windows, window, os.path.join(out_dir, "window.png"))
            windows.click_in(window, *START_CENTRE)
            box = wait_until(lambda: first(True), timeout=PATIENCE, what="the summary box")
            shoot(desktop, windows, box, os.path.join(out_dir, "summary.png"))
            windows.press_key(box, "Return")
            status = process.wait(timeout=PATIENCE)
        finally:
            process.stop()
    if status != 0:
        print(f"screenshots: the program ended with {status}", file=sys.stderr)
        return 1
    print(f"screenshots: wrote {out_dir}/window.png and {out_dir}/summary.png")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
