"""Prints, as JSON, the accessibility tree of the program with a given
process id: every node's role, name, text, states and screen extents.

Roles are named in pyatspi's own words ("push button", "label", "alert"),
looked up by the role's number, which AT-SPI keeps fixed. libatspi's own
names are not fixed: at-spi2-core 2.56 (Debian 13) calls a push button
"button" where 2.46 (Debian 12) said "push button".

Run as its own process (python3 atspi_snapshot.py PID) with the session of
an AccessibilityBus: libatspi keeps its bus connection for the life of a
process, and a query to a busy program is then bounded by the caller's
timeout.
"""

import json
import sys

import pyatspi


def role_of(node):
    role = pyatspi.Role(int(node.getRole()))
    # A role newer than pyatspi's table keeps the library's name.
    return pyatspi.role.ROLE_NAMES.get(role) or node.getRoleName()


def describe(node, depth=0):
    entry = {"role": role_of(node), "name": node.name or ""}
    try:
        entry["states"] = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
    except Exception:
        entry["states"] = []
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        entry["text"] = text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    if depth < 30:
        entry["children"] = [describe(child, depth + 1) for child in node if child is not None]
    return entry


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [app for app in desktop if app is not None and app.get_process_id() == pid]
    json.dump([describe(app) for app in apps], sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
