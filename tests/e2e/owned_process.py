"""A child process the tests started, stopped with everything it spawned."""

import os
import signal
import subprocess


class OwnedProcess:
    """Runs a command in a process group of its own.

    The tests stop only what they started: stop() signals this group, so the
    helpers a server or a bus forks go with it, and nothing else on the
    machine is touched.
    """

    def __init__(self, args, *, env=None, cwd=None, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL, pass_fds=()):
        self.args = list(args)
        self.popen = subprocess.Popen(
            self.args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=stdout, stderr=stderr, pass_fds=pass_fds,
            start_new_session=True)
        self.pid = self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit code; subprocess.TimeoutExpired if still running."""
        return self.popen.wait(timeout=timeout)

    def stop(self, grace=3.0):
        """Asks the group to end, then kills what is left after `grace` s."""
        self._signal_group(signal.SIGTERM)
        try:
            self.popen.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
        # The leader may be gone while helpers it forked linger in the group.
        self._signal_group(signal.SIGKILL)
        try:
            self.popen.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
        for stream in (self.popen.stdout, self.popen.stderr):
            if stream is not None:
                stream.close()

    def _signal_group(self, which):
        try:
            os.killpg(self.pid, which)
        except (ProcessLookupError, PermissionError):
            pass


def run_client(args, env, timeout=10.0):
    """Runs a short-lived client of a desktop to its end; its standard output
    as text, or RuntimeError with what it said on failure."""
    done = subprocess.run(args, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({done.returncode}): "
                           f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode("utf-8", errors="replace")
