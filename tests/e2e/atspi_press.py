"""Presses a push button of the program with a given process id through
AT-SPI, as a screen reader user would: python3 atspi_press.py PID NAME
[WINDOW]. With WINDOW, only a button inside the window, dialog or alert of
that name counts. Exits 0 once pressed, 3 when no showing button of that
name was found.

Run as its own process with the session of an AccessibilityBus (see
atspi_snapshot.py for why). Qt answers the press with a click some 100 ms
later, so the call returns before the click's handler runs.
"""

import sys

import pyatspi

# By role, not by the role's name: at-spi2-core 2.56 (Debian 13) calls a push
# button "button" where 2.46 (Debian 12) says "push button". Qt's main window
# is a filler on both.
WINDOW_ROLES = (pyatspi.ROLE_FRAME, pyatspi.ROLE_FILLER, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)


def nodes(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for child in node:
        yield from nodes(child, depth + 1)


def showing_buttons(app, name, window):
    roots = [app] if window is None else [
        node for node in nodes(app) if node.getRole() in WINDOW_ROLES and node.name == window]
    for root in roots:
        for node in nodes(root):
            if (node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name
                    and node.getState().contains(pyatspi.STATE_SHOWING)):
                yield node


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    window = sys.argv[3] if len(sys.argv) > 3 else None
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        for button in showing_buttons(app, name, window):
            button.queryAction().doAction(0)
            return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
