"""Bounded waiting: every wait of the tests ends, with a message saying what for."""

import time


class WaitTimedOut(AssertionError):
    pass


def wait_until(condition, *, timeout, what, interval=0.02):
    """Calls `condition` until it returns something truthy, and returns that.

    Raises WaitTimedOut naming `what` (and the last value seen) after
    `timeout` seconds.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimedOut(f"timed out after {timeout} s waiting for {what} "
                               f"(last seen: {value!r})")
        time.sleep(interval)
