"""The program's system calls as strace sees them, and made to fail or be
interrupted where a test says (strace's -e inject), on the real program and
the real file layer: the faults no file system here can be made to give on
demand (EINTR, EIO from one chosen call), and the order of calls that no
file's content shows (the folder's flush after the data's).

Tracing and injecting is limited to calls on the paths given (strace's -P:
calls taking the path, or a descriptor open on it), so that the n-th call of
an injection counts only calls on that file.
"""

import os
import re
import shutil
import subprocess
import unittest
from dataclasses import dataclass

# The calls of the file layer; -P narrows them to the paths of the test.
TRACED = "openat,read,write,writev,sync_file_range,fdatasync,fsync,close,renameat2,unlink"
# The calls that put bytes into a file: a disk file's writes end at
# multiples of 256 KiB, each block's rest going with the next block's bytes
# in one writev.
WRITES = ("write", "writev")
IOV_LEN = re.compile(r"\biov_len=(\d+)")
CALL = re.compile(r"^(?P<pid>\d+)\s+(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>.*)$")
UNFINISHED = " <unfinished ...>"
RESUMED = re.compile(r"^(?P<pid>\d+)\s+<\.\.\. \w+ resumed>(?P<rest>.*)$")
DESCRIPTOR_PATH = re.compile(r"^-?\d+<(?P<path>[^>]*)>")


@dataclass
class Call:
    name: str
    args: list        # as strace shows them, descriptors with their paths (-y)
    result: str       # "65536", "-1 EIO (Input/output error) (INJECTED)", ...

    @property
    def injected(self):
        return self.result.endswith("(INJECTED)")

    @property
    def returned(self):
        """The return value as a number (-1 for an error)."""
        return int(self.result.split()[0])

    @property
    def writes(self):
        """Whether the call puts bytes into a file (write or writev)."""
        return self.name in WRITES

    @property
    def asked(self):
        """The bytes a write or writev was given to put."""
        if self.name == "writev":
            return sum(int(length) for length in IOV_LEN.findall(self.args[1]))
        return int(self.args[2])

    def on(self, path):
        """Whether the call's first argument is a descriptor open on `path`."""
        found = DESCRIPTOR_PATH.match(self.args[0]) if self.args else None
        return bool(found) and found["path"] == path


def strace_missing():
    """Why strace cannot run the program here, or None."""
    strace = shutil.which("strace")
    if not strace:
        return "strace not installed (bash scripts/install-deps.sh test)"
    done = subprocess.run([strace, "-qq", "-o", os.devnull, "true"], capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=30)
    if done.returncode != 0:
        return f"strace cannot trace here: {done.stderr.decode(errors='replace').strip()}"
    return None


def strace_command(trace_path, paths, injections=(), attach_to=None, stoppable=False):
    """The strace command line that traces (and injects into) the calls on
    `paths` into `trace_path`: followed by the program's arguments, or, with
    `attach_to`, attached to that running process. Each injection is
    strace's own "SYSCALL:error=ERRNO:when=N". `stoppable`: the program is
    to be stopped by an injected SIGSTOP, which tracing through a seccomp
    filter lets pass unheeded, so every call stops it instead (slower); the
    stop is written to the trace (see stopped_after)."""
    # abbrev=none: writev's pieces with their lengths, which -s 0 leaves out.
    command = [shutil.which("strace") or "strace", "-f", "-y", "-s", "0", "-e", "abbrev=none",
               "-e", "signal=none",
               "-o", trace_path, "-e", f"trace={TRACED}"]
    for path in paths:
        command += ["-P", path]
    for injection in injections:
        command += ["-e", f"inject={injection}"]
    if attach_to is not None:
        return command + ["-p", str(attach_to)]
    if stoppable:
        return command + ["-e", "signal=SIGSTOP", "--"]
    # Only the traced calls stop the program: fast enough for tens of MiB.
    return command[:2] + ["--seccomp-bpf"] + command[2:] + ["--"]


def stopped_after(trace_path, name):
    """The thread that made a call `name` and was stopped after it by an
    injected SIGSTOP (strace_command's `stoppable`), or None so far. Every
    call stops a thread traced so, each in the same state, which only
    strace's own word tells from the stop of the whole program."""
    made = set()
    try:
        with open(trace_path, encoding="utf-8", errors="replace") as trace:
            for line in trace:
                pid, _, rest = line.partition(" ")
                rest = rest.lstrip()
                if rest.startswith(name + "("):
                    made.add(pid)
                elif rest.startswith("--- stopped by SIGSTOP ---") and pid in made:
                    return int(pid)
    except FileNotFoundError:
        pass
    return None


def env_under_strace(env):
    """`env` for a program strace traces: LeakSanitizer (the sanitizer
    build) ends a traced process at its exit with a fatal error, so leaks are
    left to the runs nothing traces."""
    options = env.get("ASAN_OPTIONS", "")
    return {**env, "ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"}


def read_trace(trace_path):
    """The calls in strace's output, in the order they were made; a call
    another thread interrupted in the output is joined up again."""
    calls, pending = [], {}
    with open(trace_path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            line = line.rstrip("\n")
            if line.endswith(UNFINISHED):
                pid, _, start = line[:-len(UNFINISHED)].partition(" ")
                # Its place in the order is where it began.
                calls.append(None)
                pending[pid] = (len(calls) - 1, line[:-len(UNFINISHED)])
                continue
            resumed = RESUMED.match(line)
            place = None
            if resumed:
                place, start = pending.pop(resumed["pid"])
                line = start + resumed["rest"]
            found = CALL.match(line)
            if not found:
                continue  # attached, exited: no call
            call = Call(found["name"], _split_args(found["args"]), found["result"].strip())
            if place is None:
                calls.append(call)
            else:
                calls[place] = call
    return [call for call in calls if call is not None]


def _split_args(args):
    """The arguments at top level (-s 0 keeps strings empty; flags hold no
    commas)."""
    parts, depth, current = [], 0, ""
    for char in args:
        if char in "[{(":
            depth += 1
        elif char in "]})":
            depth -= 1
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def skip_without_strace():
    reason = strace_missing()
    if reason:
        raise unittest.SkipTest(reason)
