"""curve.txt as a named pipe that a test feeds in steps, and the title
followed step by step: the test, not the machine's speed, sets the pace.

After each step the test waits (with a deadline) until the title shows every
comma fed so far, and only then feeds the next; the input stays open all the
while, so each change is one the run made while input kept arriving.
"""

import os
import time

from waiting import wait_until

COUNT_PREFIX = "Počet čárek: "


def shown_count(title):
    """The count a title shows, or None for a title without one."""
    if title is None or not title.startswith(COUNT_PREFIX):
        return None
    return int(title[len(COUNT_PREFIX):])


class SteppedInput:
    """A named pipe at `path`, opened for reading and writing, so that
    neither side waits for the other to open it; closing it ends the input."""

    def __init__(self, path):
        os.mkfifo(path)
        self._pipe = os.open(path, os.O_RDWR)
        self.data = b""
        self.fed = []  # (time.monotonic() before the write, commas fed by then)

    def feed(self, chunk):
        """Writes `chunk` (less than a pipe's buffer, so it never blocks);
        returns how many commas the input has had so far."""
        self.data += chunk
        self.fed.append((time.monotonic(), self.data.count(b",")))
        os.write(self._pipe, chunk)
        return self.fed[-1][1]

    def close(self):
        if self._pipe is not None:
            os.close(self._pipe)
            self._pipe = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def follow_in_steps(case, latest_title, stepped, steps, timeout):
    """Feeds each chunk of `steps` and waits until the title (the newest one,
    as `latest_title()` reads it from the display) shows exactly the commas
    fed so far; fails the moment it shows more. `latest_title` may be a dict
    of such readers by what each reads (the title's properties): then every
    one of them must catch up before the next chunk."""
    readers = latest_title if isinstance(latest_title, dict) else {"the title": latest_title}
    for chunk in steps:
        total = stepped.feed(chunk)
        for what, read in readers.items():

            def caught_up():
                count = shown_count(read())
                if count is not None and count > total:
                    case.fail(f"{what} shows {count} of only {total} commas fed")
                # Before the first comma a title may show no count at all.
                return count == total or (count is None and total == 0)

            wait_until(caught_up, timeout=timeout,
                       what=f"{what} to show the {total} commas fed so far")


def assert_title_history(case, changes, fed, final):
    """The whole history of the title (`changes`: (time seen, title)) against
    the input's: never ahead of what was fed when it was seen, never back,
    ending at `final`."""
    counts = [(seen, shown_count(title)) for seen, title in changes
              if shown_count(title) is not None]
    case.assertTrue(counts, f"the title never showed a count: {changes}")
    for seen, count in counts:
        fed_by_then = max((total for written, total in fed if written <= seen), default=0)
        case.assertLessEqual(count, fed_by_then, "the title ran ahead of the input")
    # A watcher reads the title when it gets to a change, so two quick
    # changes may both read as the later one: only the order is certain.
    shown = [count for _, count in counts]
    case.assertEqual(shown, sorted(shown), "the title went back")
    case.assertEqual(shown[-1], final, "the title ends at the exact count")
