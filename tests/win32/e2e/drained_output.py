"""curve-out.txt as a named pipe that the test reads at its own pace.

The program writes a pipe as it writes any slow output, and no faster than
its reader takes it: while the test does not read, the run is held at a full
pipe, however fast the machine, with its window free to serve the desktop.
(Under Wine the input cannot be paced so: a named pipe or a terminal as
curve.txt is not a file there, and the program says the input is missing.)
"""

import fcntl
import os
import select
import time

F_GETPIPE_SZ = 1032


class DrainedOutput:
    """A named pipe at `path`, open for reading before the program opens it
    for writing, so that its open finds a reader and never waits."""

    def __init__(self, path):
        os.mkfifo(path)
        self._pipe = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.data = b""
        self.ended = False

    def capacity(self):
        """How much the pipe holds that the test has not read."""
        return fcntl.fcntl(self._pipe, F_GETPIPE_SZ)

    def drain(self, size, timeout):
        """Reads until `size` more bytes have come, or the writer has closed
        the pipe; the bytes read."""
        wanted = len(self.data) + size
        self._read_while(lambda: len(self.data) < wanted, timeout,
                         f"{size} more bytes of the output")
        return self.data[wanted - size:]

    def drain_to_end(self, timeout):
        """Reads until the writer has closed the pipe; everything it held."""
        self._read_while(lambda: True, timeout, "the output's end")
        return self.data

    def _read_while(self, wanted, timeout, what):
        deadline = time.monotonic() + timeout
        while not self.ended and wanted():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out after {timeout} s waiting for {what} "
                                     f"({len(self.data)} bytes read)")
            poller = select.poll()
            poller.register(self._pipe, select.POLLIN)
            events = poller.poll(left * 1000)
            if not events:
                continue
            chunk = os.read(self._pipe, 1 << 16) if events[0][1] & select.POLLIN else b""
            # Linux says the pipe hung up only once a writer has come and
            # gone: before the program opens it, an empty read is no end.
            if chunk:
                self.data += chunk
            elif events[0][1] & select.POLLHUP:
                self.ended = True

    def close(self):
        if self._pipe is not None:
            os.close(self._pipe)
            self._pipe = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
