"""The Linux file layer's own error paths, reached in a real run on the real
layer: start_once (a press of Start with the window's presenter, the box it
ends with on stdout) run under strace, which fails or interrupts the one
call a case names, on a tmpfs too small for the output, and as a user who
may write in its folder but not list it.

Each failure must end with the box's exact text and, where the storage
still works, the exact prefix of the output on disk; each interruption with
a finished run: the exact bytes and the summary.

COMMA2CRLF_START_ONCE names start_once; the e2e folder (syscall_trace,
small_tmpfs, program_under_test) is on PYTHONPATH.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from failing_storage import FailingStorage
from program_under_test import INPUT, OUTPUT, converted, summary_for
from small_tmpfs import PAGE, SmallTmpfs
from syscall_trace import env_under_strace, read_trace, skip_without_strace, strace_command

RUN_TIMEOUT = 60.0
# Two blocks of reading, and two writes of output.
SMALL = b"1,5;2,25\r\n" * 60_000
# An output of some 19 MiB: writeback is started every 8 MiB of it.
LARGE = b"1,5;2,25\r\n" * 1_600_000
# An output of some 34 MiB: the writes wait for what lies 32 MiB behind.
HUGE = b"1,5;2,25\r\n" * 3_000_000


def start_once():
    path = os.environ.get("COMMA2CRLF_START_ONCE")
    if not path:
        raise unittest.SkipTest("COMMA2CRLF_START_ONCE names no start_once to run")
    return path


class RunCase(unittest.TestCase):
    """An empty working folder; runs start_once in it, traced or not."""

    def setUp(self):
        self.start_once = start_once()
        folder = tempfile.mkdtemp(prefix="file-layer-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.use_folder(folder)

    def use_folder(self, folder):
        # As strace names the files: through no link.
        self.folder = os.path.realpath(folder)
        self.input = os.path.join(self.folder, INPUT)
        self.output = os.path.join(self.folder, OUTPUT)

    def start(self, data=None, prefix=(), traced=None, injections=()):
        """Writes the input (unless None: it is there) and presses Start;
        (box kind, box text, exit code, calls traced). `traced` names the
        paths strace watches (and injects into); None runs without strace."""
        if data is not None:
            with open(self.input, "wb") as file:
                file.write(data)
        command = list(prefix)
        trace_path, env = None, None
        if traced is not None:
            skip_without_strace()
            logs = tempfile.mkdtemp(prefix="file-layer-trace-")
            self.addCleanup(shutil.rmtree, logs, True)
            trace_path = os.path.join(logs, "trace")
            command += strace_command(trace_path, traced, injections)
            env = env_under_strace(os.environ)
        done = subprocess.run(command + [self.start_once], cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        kind, _, text = done.stdout.decode("utf-8").partition("\n")
        self.assertIn(kind, ("failure", "confirmation"),
                      f"no box shown; stderr: {done.stderr.decode(errors='replace')[-2000:]}")
        calls = read_trace(trace_path) if trace_path else []
        return kind, text, done.returncode, calls

    def output_bytes(self):
        with open(self.output, "rb") as file:
            return file.read()

    def assert_done(self, data, kind, text, code):
        expected, commas, characters = converted(data)
        self.assertEqual((kind, text, code), ("confirmation", summary_for(commas, characters), 0))
        self.assertEqual(self.output_bytes(), expected)

    def assert_failed(self, data, kind, text, code, box_text, kept):
        """The failure box with `box_text`, and the output's first `kept`
        bytes on disk, nothing else."""
        expected, _, _ = converted(data)
        self.assertEqual((kind, text, code), ("failure", box_text, 1))
        on_disk = self.output_bytes()
        self.assertEqual(len(on_disk), kept, "bytes of the output on disk")
        self.assertTrue(on_disk == expected[:kept], "the output on disk is no prefix of it")

    def written(self, calls):
        """What the writes to the output put into it."""
        return sum(call.returned for call in calls
                   if call.name == "write" and call.on(self.output) and call.returned > 0)


class InjectedFaultTest(RunCase):
    # case: (input, the paths traced, injection, box text; None for a run
    # that retries and finishes)
    CASES = {
        "read interrupted": (SMALL, "input", "read:error=EINTR:when=1..2", None),
        "write interrupted": (SMALL, "output", "write:error=EINTR:when=1..3", None),
        "writeback interrupted": (LARGE, "output", "sync_file_range:error=EINTR:when=1", None),
        "fdatasync interrupted": (SMALL, "output", "fdatasync:error=EINTR:when=1", None),
        "folder's fsync interrupted": (SMALL, "folder", "fsync:error=EINTR:when=1", None),
        # Linux frees the descriptor however close() ends.
        "close interrupted": (SMALL, "output", "close:error=EINTR:when=1", None),
        "write fails": (SMALL, "output", "write:error=EIO:when=2", "I/O error 5."),
        "write finds the disk full": (SMALL, "output", "write:error=ENOSPC:when=2",
                                      "Disk full."),
        "writeback fails": (LARGE, "output", "sync_file_range:error=EIO:when=1",
                            "I/O error 5."),
        "fdatasync fails": (SMALL, "output", "fdatasync:error=EIO", "I/O error 5."),
        "fdatasync finds the disk full": (SMALL, "output", "fdatasync:error=ENOSPC",
                                          "Disk full."),
        "folder's fsync fails": (SMALL, "folder", "fsync:error=EIO", "I/O error 5."),
        "close fails": (SMALL, "output", "close:error=EIO:when=1", "I/O error 5."),
    }

    def test_each_call_failing_or_interrupted_ends_as_the_table_says(self):
        paths = {"input": self.input, "output": self.output, "folder": self.folder}
        for case, (data, traced, injection, box_text) in self.CASES.items():
            with self.subTest(case):
                for name in os.listdir(self.folder):
                    os.unlink(os.path.join(self.folder, name))
                kind, text, code, calls = self.start(data, traced=[paths[traced]],
                                                     injections=[injection])
                injected = [call for call in calls if call.injected]
                self.assertTrue(injected, f"strace injected nothing: {calls[-10:]}")
                if box_text is None:
                    self.assert_done(data, kind, text, code)
                else:
                    kept = self.written(calls) if traced == "output" else len(converted(data)[0])
                    self.assert_failed(data, kind, text, code, box_text, kept)


class TracedRunTest(RunCase):
    def test_the_folder_is_flushed_after_the_data(self):
        kind, text, code, calls = self.start(SMALL, traced=[self.output, self.folder])
        self.assert_done(SMALL, kind, text, code)

        data_flushed = max(i for i, call in enumerate(calls)
                           if call.name == "fdatasync" and call.on(self.output))
        later = calls[data_flushed + 1:]
        opened = [call for call in later if call.name == "openat" and "O_DIRECTORY" in call.args[2]
                  and call.args[1] == f'"{self.folder}"']
        self.assertTrue(opened, f"the output's folder not opened after its data's flush: {later}")
        flushed = [call for call in later if call.name == "fsync" and call.on(self.folder)]
        self.assertEqual([call.result for call in flushed], ["0"],
                         f"the output's folder not flushed once after its data: {later}")

    def test_the_writeback_is_started_while_the_output_is_written(self):
        kind, text, code, calls = self.start(LARGE, traced=[self.output])
        self.assert_done(LARGE, kind, text, code)

        writes = [i for i, call in enumerate(calls) if call.name == "write"]
        started = [i for i, call in enumerate(calls)
                   if call.name == "sync_file_range" and "SYNC_FILE_RANGE_WRITE" in call.args[3]]
        self.assertTrue(started and started[0] < writes[-1],
                        f"no writeback started before the last write of {len(writes)}")


class ShortWriteTest(RunCase):
    def test_a_write_the_full_disk_cuts_short_is_disk_full(self):
        tmpfs = self.enterContext(SmallTmpfs(2 << 20))
        self.use_folder(tmpfs.folder)
        # Room for all but the output's last page: the last write comes back
        # short, with what fits, and only the write after it fails.
        data = SMALL[:-1000]
        expected, _, _ = converted(data)
        room = len(expected) - len(expected) % PAGE
        with open(self.input, "wb") as file:
            file.write(data)
        tmpfs.leave_room(room)

        kind, text, code, calls = self.start(traced=[self.output])

        self.assert_failed(data, kind, text, code, "Disk full.", room)
        writes = [call for call in calls if call.name == "write"]
        self.assertEqual([call.returned < int(call.args[2]) for call in writes[-2:]],
                         [True, True], f"not a short write, then a failed one: {writes}")
        self.assertIn("ENOSPC", writes[-1].result)


class FailingStorageTest(RunCase):
    def test_a_writeback_the_storage_fails_ends_the_run_as_it_is_learnt(self):
        storage = self.enterContext(FailingStorage())
        # The input is read through a link from outside: the storage's room
        # is the output's.
        with open(self.input, "wb") as file:
            file.write(HUGE)
        os.symlink(self.input, storage.path(INPUT))
        self.use_folder(storage.folder)
        storage.fill()

        kind, text, code, calls = self.start(traced=[self.output])
        # Taken down with the output gone: nothing of it waits for writeback.
        self.addCleanup(self.remove_output)

        # The tmpfs under the image refuses the blocks with ENOSPC, which the
        # first write waiting for its window learns: no more is written, and
        # the run ends there rather than at the final flush. What the failed
        # storage gives back of the output is not read: once its writeback
        # has failed, ext4 has been seen to answer a read with EIO.
        self.assertEqual((kind, text, code), ("failure", "Disk full.", 1))
        self.assertLess(self.written(calls), len(converted(HUGE)[0]),
                        "written on after the storage failed")
        waits = [call for call in calls
                 if call.name == "sync_file_range" and "WAIT_AFTER" in call.args[3]]
        self.assertIn("ENOSPC", waits[-1].result if waits else "no wait for the writeback")
        self.assertEqual([call.name for call in calls if call.name in ("fdatasync", "close")],
                         ["close"], "the run went on to its final flush")

    def remove_output(self):
        try:
            os.unlink(self.output)
        except FileNotFoundError:
            pass


class UnlistableFolderTest(RunCase):
    def test_a_folder_the_user_may_write_but_not_list_is_no_failure(self):
        # Its own folder cannot be opened to be flushed; the run still ends
        # done, with its output there.
        with open(self.input, "wb") as file:
            file.write(SMALL)
        os.chmod(self.input, 0o644)
        os.chmod(self.folder, 0o333)
        self.addCleanup(os.chmod, self.folder, 0o755)
        # root may list any folder: the run goes to a user who may not.
        prefix = []
        if os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]

        kind, text, code, _ = self.start(prefix=prefix)

        self.assert_done(SMALL, kind, text, code)


if __name__ == "__main__":
    unittest.main()
