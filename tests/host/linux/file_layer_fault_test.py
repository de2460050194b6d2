"""The Linux file layer's own error paths, reached in a real run on the real
layer: start_once (a press of Start with the window's presenter, the box it
ends with on stdout) run under strace, which fails or interrupts the one
call a case names, on a tmpfs too small for the output, as a user who may
write in its folder but not list it, in a folder with a FUSE mirror,
through which curve-out.txt may lead to curve.txt unrecognised, killed
halfway, with its input changed halfway by another program, and beside a
leftover that shares curve-out.txt's storage.

Each failure must end with the box's exact text, curve-out.txt as it was
before Start and no file of the run beside it; each interruption with a
finished run: the exact bytes and the summary.

COMMA2CRLF_START_ONCE names start_once; the e2e folder (syscall_trace,
small_tmpfs, program_under_test) is on PYTHONPATH.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from cross_linked_disk import CrossLinkedDisk
from failing_storage import FailingStorage
from fuse_mirror import FuseMirror
from program_under_test import BESIDE, INPUT, OUTPUT, converted, summary_for
from small_tmpfs import PAGE, SmallTmpfs
from syscall_trace import (env_under_strace, read_trace, skip_without_strace, stopped_after,
                           strace_command)
from waiting import wait_until

RUN_TIMEOUT = 60.0
# Two blocks of reading, and two writes of output: a write that ends at
# 512 KiB, then a writev of the first block's rest with the second block.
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
        # The new output, written beside curve-out.txt until it is whole.
        self.beside = os.path.join(self.folder, BESIDE)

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
            strace, env, trace_path = self.under_strace(traced, injections)
            command += strace
        done = subprocess.run(command + [self.start_once], cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        kind, text = self.box_of(done.stdout, done.stderr)
        calls = read_trace(trace_path) if trace_path else []
        return kind, text, done.returncode, calls

    def under_strace(self, traced, injections=(), stoppable=False):
        """(the strace command to put before start_once, its environment, the
        trace's path) for the calls on the paths `traced`."""
        skip_without_strace()
        logs = tempfile.mkdtemp(prefix="file-layer-trace-")
        self.addCleanup(shutil.rmtree, logs, True)
        trace_path = os.path.join(logs, "trace")
        command = strace_command(trace_path, traced, injections, stoppable=stoppable)
        return command, env_under_strace(os.environ), trace_path

    def launch(self, cwd=None, prefix=(), env=None):
        """start_once started in the folder (or `cwd`), after `prefix`, not
        waited for; killed at the end of the case if it has not ended by
        then."""
        run = subprocess.Popen([*prefix, self.start_once], cwd=cwd or self.folder, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.addCleanup(run.wait, RUN_TIMEOUT)
        self.addCleanup(run.kill)
        return run

    @staticmethod
    def pipe_end(path, flags, what, run=None):
        """This test's end of a named pipe, opened without waiting: for
        writing, once the run has opened its end for reading. None where
        `run` has ended without opening it."""
        def opened():
            try:
                return os.open(path, flags | os.O_NONBLOCK)
            except OSError:
                return "ended" if run is not None and run.poll() is not None else None
        end = wait_until(opened, timeout=RUN_TIMEOUT, what=what)
        return None if end == "ended" else end

    def box_of(self, stdout, stderr):
        """(box kind, box text) as start_once told them."""
        kind, _, text = stdout.decode("utf-8").partition("\n")
        self.assertIn(kind, ("failure", "confirmation"),
                      f"no box shown; stderr: {stderr.decode(errors='replace')[-2000:]}")
        return kind, text

    def output_bytes(self):
        with open(self.output, "rb") as file:
            return file.read()

    def assert_done(self, data, kind, text, code):
        expected, commas, characters = converted(data)
        self.assertEqual((kind, text, code), ("confirmation", summary_for(commas, characters), 0))
        self.assertEqual(self.output_bytes(), expected)

    def assert_failed(self, kind, text, code, box_text, before=None):
        """The failure box with `box_text`, curve-out.txt as it was before
        Start (`before`; None: not there) and nothing of the run beside it."""
        self.assertEqual((kind, text, code), ("failure", box_text, 1))
        self.assertFalse(os.path.lexists(self.beside), "the new output is left beside")
        if before is None:
            self.assertFalse(os.path.lexists(self.output), "curve-out.txt made by a failed run")
        else:
            self.assertTrue(self.output_bytes() == before, "curve-out.txt changed by a failed run")

    def written(self, calls):
        """What the writes to the new output put into it."""
        return sum(call.returned for call in calls
                   if call.writes and call.on(self.beside) and call.returned > 0)


class InjectedFaultTest(RunCase):
    # case: (input, the paths traced, injection, box text; None for a run
    # that retries and finishes)
    CASES = {
        "read interrupted": (SMALL, "input", "read:error=EINTR:when=1..2", None),
        "write interrupted": (SMALL, "output", "write:error=EINTR:when=1..3", None),
        "gathered write interrupted": (SMALL, "output", "writev:error=EINTR:when=1..3", None),
        "writeback interrupted": (LARGE, "output", "sync_file_range:error=EINTR:when=1", None),
        "fdatasync interrupted": (SMALL, "output", "fdatasync:error=EINTR:when=1", None),
        "folder's fsync interrupted": (SMALL, "folder", "fsync:error=EINTR:when=1", None),
        # Linux frees the descriptor however close() ends.
        "close interrupted": (SMALL, "output", "close:error=EINTR:when=1", None),
        "write fails": (SMALL, "output", "write:error=EIO:when=1", "I/O error 5."),
        "write finds the disk full": (SMALL, "output", "write:error=ENOSPC:when=1",
                                      "Disk full."),
        # The second write of output, after the first one's bytes.
        "gathered write fails": (SMALL, "output", "writev:error=EIO:when=1", "I/O error 5."),
        "gathered write finds the disk full": (SMALL, "output", "writev:error=ENOSPC:when=1",
                                               "Disk full."),
        "writeback fails": (LARGE, "output", "sync_file_range:error=EIO:when=1",
                            "I/O error 5."),
        "fdatasync fails": (SMALL, "output", "fdatasync:error=EIO", "I/O error 5."),
        "fdatasync finds the disk full": (SMALL, "output", "fdatasync:error=ENOSPC",
                                          "Disk full."),
        "folder's fsync fails": (SMALL, "folder", "fsync:error=EIO", "I/O error 5."),
        # After the rename: the old output is given its name back.
        "folder's fsync after the rename fails": (SMALL, "folder", "fsync:error=EIO:when=2",
                                                  "I/O error 5."),
        "close fails": (SMALL, "output", "close:error=EIO:when=1", "I/O error 5."),
        "rename fails": (SMALL, "output", "renameat2:error=EIO", "I/O error 5."),
        "rename finds the disk full": (SMALL, "output", "renameat2:error=ENOSPC", "Disk full."),
    }
    BEFORE = b"the previous run's output"

    def test_each_call_failing_or_interrupted_ends_as_the_table_says(self):
        paths = {"input": self.input, "output": self.beside, "folder": self.folder}
        for case, (data, traced, injection, box_text) in self.CASES.items():
            with self.subTest(case):
                for name in os.listdir(self.folder):
                    os.unlink(os.path.join(self.folder, name))
                with open(self.output, "wb") as file:
                    file.write(self.BEFORE)
                kind, text, code, calls = self.start(data, traced=[paths[traced]],
                                                     injections=[injection])
                injected = [call for call in calls if call.injected]
                self.assertTrue(injected, f"strace injected nothing: {calls[-10:]}")
                if box_text is None:
                    self.assert_done(data, kind, text, code)
                else:
                    self.assert_failed(kind, text, code, box_text, self.BEFORE)


class TracedRunTest(RunCase):
    def test_the_folder_is_flushed_after_the_data_and_after_the_rename(self):
        with open(self.output, "wb") as file:
            file.write(b"the previous run's output")
        whole = os.path.join(self.folder, ".curve-out.txt.comma2crlf-whole")
        kind, text, code, calls = self.start(SMALL, traced=[self.beside, whole, self.output,
                                                            self.folder])
        self.assert_done(SMALL, kind, text, code)
        self.assertFalse(os.path.lexists(self.beside), "the old output is left beside")
        self.assertFalse(os.path.lexists(whole), "a file is left under the second name")

        data_flushed = max(i for i, call in enumerate(calls)
                           if call.name == "fdatasync" and call.on(self.beside))
        later = calls[data_flushed + 1:]
        opened = [call for call in later if call.name == "openat" and "O_DIRECTORY" in call.args[2]
                  and call.args[1] == f'"{self.folder}"']
        self.assertTrue(opened, f"the output's folder not opened after its data's flush: {later}")
        # On FAT only the file's own flush writes what its moved folder entry
        # holds (its size, its first cluster). The second name, which says
        # the file is whole, is on the storage before the output's is touched;
        # the old output's removal under it is on the storage before the
        # summary, or FAT's entry under that name could outlive it, sharing
        # the output's clusters.
        def step(call):
            if call.name in ("renameat2", "unlink"):
                return call.name
            return "fsync " + ("folder" if call.on(self.folder) else
                               "whole" if call.on(whole) else "output")
        steps = [step(call) for call in later if call.name == "renameat2" or (
                     call.name == "unlink" and call.args[0] == f'"{whole}"') or (
                     call.name == "fsync" and (call.on(self.folder) or call.on(whole)
                                               or call.on(self.output)))]
        self.assertEqual(steps, ["fsync folder", "renameat2", "fsync whole", "fsync folder",
                                 "renameat2", "fsync output", "fsync folder", "unlink",
                                 "fsync folder"],
                         f"the folder not flushed before each rename, or the file and the "
                         f"folder not after it and after the old output's removal: {later}")

    def test_the_writeback_is_started_while_the_output_is_written(self):
        kind, text, code, calls = self.start(LARGE, traced=[self.beside])
        self.assert_done(LARGE, kind, text, code)

        writes = [i for i, call in enumerate(calls) if call.writes]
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

        kind, text, code, calls = self.start(traced=[self.beside])

        self.assert_failed(kind, text, code, "Disk full.")
        self.assertEqual(self.written(calls), room, "bytes the new output took")
        writes = [call for call in calls if call.writes]
        self.assertEqual([call.returned < call.asked for call in writes[-2:]],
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

        kind, text, code, calls = self.start(traced=[self.beside])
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
        # Closed (the new output, and the read lock that marks it as being
        # written), and never flushed.
        self.assertEqual({call.name for call in calls if call.name in ("fdatasync", "close")},
                         {"close"}, "the run went on to its final flush")
        self.assertFalse(os.path.lexists(self.beside), "the new output is left beside")

    def remove_output(self):
        for path in (self.output, self.beside):
            try:
                os.unlink(path)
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


class MirroredFolderTest(RunCase):
    """curve.txt and curve-out.txt under two paths the program cannot tell
    for one folder: the folder itself and a FUSE mirror of it."""

    BEFORE = b"the previous run's output"

    def setUp(self):
        super().setUp()
        self.mirrored = self.enterContext(FuseMirror())

    def empty(self):
        for name in os.listdir(self.mirrored.folder):
            os.unlink(os.path.join(self.mirrored.folder, name))

    def input_bytes(self):
        with open(os.path.join(self.mirrored.folder, INPUT), "rb") as file:
            return file.read()

    def test_an_output_linked_to_the_input_through_the_other_path_keeps_the_input(self):
        # The run in the folder with the link into the mirror, and the run in
        # the mirror with the link out of it into the folder.
        ways = {"run in the folder": (self.mirrored.folder, self.mirrored.mirror),
                "run in the mirror": (self.mirrored.mirror, self.mirrored.folder)}
        for case, (here, there) in ways.items():
            with self.subTest(case):
                self.empty()
                self.use_folder(here)
                with open(self.input, "wb") as file:
                    file.write(SMALL)
                os.symlink(os.path.join(there, INPUT), self.output)

                kind, text, code, _ = self.start()

                self.assertTrue(self.input_bytes() == SMALL, "the input was harmed")
                self.assert_done(SMALL, kind, text, code)
                self.assertFalse(os.path.islink(self.output), "the link was followed")
                self.assertEqual(sorted(os.listdir(self.folder)), [OUTPUT, INPUT])

    def test_two_runs_at_once_through_the_folder_and_the_mirror(self):
        # A named pipe seen through FUSE is a pipe of its own, so each run
        # reads its own curve.txt, fed by the test: neither can end before
        # both have taken all but a pipe's worth of their input, and so both
        # made their new output while the other still ran.
        for round_ in range(3):
            with self.subTest(round=round_):
                self.make_folder()
                os.mkfifo(self.input)
                folders = (self.mirrored.folder, self.mirrored.mirror)
                runs = [self.launch(folder) for folder in folders]
                # A run may end at once, refused by the other's new file, and
                # then has no pipe to be fed.
                feeds = []
                for run, folder in zip(runs, folders):
                    feed = self.pipe_end(os.path.join(folder, INPUT), os.O_WRONLY,
                                         f"the run in {folder} to open its input", run)
                    if feed is not None:
                        feeds.append(feed)
                try:
                    self.feed_all(feeds, LARGE)
                finally:
                    for feed in feeds:
                        os.close(feed)

                self.assert_one_conversion_or_none(self.boxes_of(runs), met=True)

    def test_two_runs_on_one_input_file_through_the_folder_and_the_mirror(self):
        # The input a file both read whole: it stays as it was. Started
        # together, the two may still not meet (one can end before the other
        # has begun, and then both are done, rightly); the test above makes
        # them meet.
        for round_ in range(3):
            with self.subTest(round=round_):
                self.make_folder()
                with open(self.input, "wb") as file:
                    file.write(LARGE)
                runs = [self.launch(folder)
                        for folder in (self.mirrored.folder, self.mirrored.mirror)]
                boxes = self.boxes_of(runs)

                self.assertTrue(self.input_bytes() == LARGE, "the input was harmed")
                self.assert_one_conversion_or_none(boxes, met=False)

    def make_folder(self):
        """The mirrored folder with only the previous run's output in it."""
        self.empty()
        self.use_folder(self.mirrored.folder)
        with open(self.output, "wb") as file:
            file.write(self.BEFORE)

    def assert_one_conversion_or_none(self, boxes, met):
        """curve-out.txt the conversion of LARGE where a run said done (only
        one of two that `met`), else that or the old one, and nothing beside."""
        expected, commas, characters = converted(LARGE)
        summaries = [text for kind, text in boxes if kind == "confirmation"]
        if met:
            self.assertLessEqual(len(summaries), 1, f"both runs said done: {boxes}")
        for text in summaries:
            self.assertEqual(text, summary_for(commas, characters))
        on_disk = self.output_bytes()
        if summaries:
            self.assertTrue(on_disk == expected, "done, and curve-out.txt is not it")
        else:
            self.assertTrue(on_disk in (self.BEFORE, expected),
                            f"curve-out.txt neither the old one nor the conversion "
                            f"({len(on_disk)} bytes) after {boxes}")
        self.assertEqual(sorted(os.listdir(self.folder)), [OUTPUT, INPUT])

    def boxes_of(self, runs):
        """Each run's box, once it has ended."""
        boxes = []
        for run in runs:
            try:
                stdout, stderr = run.communicate(timeout=RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                run.kill()
                run.communicate()
                raise
            boxes.append(self.box_of(stdout, stderr))
        return boxes

    @staticmethod
    def feed_all(feeds, data):
        """`data` into every pipe of `feeds` (opened without waiting), a
        piece at a time to whichever takes one; a pipe whose run has ended
        is fed no more."""
        sent = {feed: 0 for feed in feeds}
        deadline = time.monotonic() + RUN_TIMEOUT
        while sent:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"the runs stopped reading their input: {sent}")
            _, ready, _ = select.select([], list(sent), [], left)
            for feed in ready:
                try:
                    sent[feed] += os.write(feed, data[sent[feed]:sent[feed] + 65536])
                except BlockingIOError:
                    continue
                except BrokenPipeError:
                    sent[feed] = len(data)
                if sent[feed] == len(data):
                    del sent[feed]


class TakenNameTest(RunCase):
    """A run through another mount of the folder cannot see this run's lock:
    it takes this run's new file for a leftover, removes it and begins its
    own under the same name. Here the test plays that run, while this one is
    held just before it gives its finished file the second name."""

    BEFORE = b"the previous run's output"
    THEIRS = b"the other run's output, still being written"

    def test_another_runs_file_under_the_new_files_name_is_left_where_it_is(self):
        with open(self.output, "wb") as file:
            file.write(self.BEFORE)
        with open(self.input, "wb") as file:
            file.write(SMALL)
        # Stopped on the return of the folder's first flush, the last call
        # before the new file is renamed.
        strace, env, trace = self.under_strace([self.folder], ["fsync:signal=SIGSTOP:when=1"],
                                               stoppable=True)
        run = self.launch(prefix=strace, env=env)
        held = wait_until(lambda: stopped_after(trace, "fsync"), timeout=RUN_TIMEOUT,
                          what="the run to stop after the folder's flush")
        self.assertTrue(os.path.exists(self.beside), "no new file at the stop")
        os.unlink(self.beside)
        with open(self.beside, "wb") as file:
            file.write(self.THEIRS)
        os.kill(held, signal.SIGCONT)
        stdout, stderr = run.communicate(timeout=RUN_TIMEOUT)

        kind, text = self.box_of(stdout, stderr)
        self.assertEqual((kind, text, run.returncode), ("failure", "File not found.", 1))
        self.assertTrue(self.output_bytes() == self.BEFORE, "curve-out.txt changed")
        with open(self.beside, "rb") as file:
            self.assertTrue(file.read() == self.THEIRS, "the other run's file was touched")
        self.assertEqual(sorted(os.listdir(self.folder)), [BESIDE, OUTPUT, INPUT])


class KilledRunTest(RunCase):
    def test_a_run_killed_midway_changes_nothing_and_the_next_start_clears_its_file(self):
        before = b"the previous run's output"
        with open(self.output, "wb") as file:
            file.write(before)
        os.mkfifo(self.input)
        run = self.launch()
        feed = self.pipe_end(self.input, os.O_WRONLY, "the run to open its input")
        self.addCleanup(os.close, feed)
        os.write(feed, b"1,2,")
        # Paced by the run itself: killed once its new output holds what it
        # was given, halfway through a run whose input never ends.
        wait_until(lambda: os.path.exists(self.beside) and os.path.getsize(self.beside) == 6,
                   timeout=RUN_TIMEOUT, what="the run to write its first bytes")
        run.kill()
        run.wait(RUN_TIMEOUT)

        self.assertTrue(self.output_bytes() == before, "a killed run changed curve-out.txt")
        self.assertTrue(os.path.exists(self.beside), "nothing of the killed run to clear")
        os.unlink(self.input)
        kind, text, code, _ = self.start(SMALL)
        self.assert_done(SMALL, kind, text, code)
        self.assertEqual(sorted(os.listdir(self.folder)), [OUTPUT, INPUT])


class SharedStorageTest(RunCase):
    """A leftover beside curve-out.txt naming curve-out.txt's own blocks, as
    a power cut in FAT's rename leaves two entries of one cluster chain:
    removing it would free the blocks that curve-out.txt still names."""

    WHOLE = ".curve-out.txt.comma2crlf-whole"
    OLD = b"the run before's whole output\r\n" * 200
    DATA = b"1,5;2,25\r\n" * 100
    # case: (the leftover, what it shares with curve-out.txt: its blocks,
    # or its inode (one file, two names), the box; None: the run is done)
    CASES = {
        "the second name on the output's blocks": (WHOLE, "blocks", "I/O error 117."),
        "the first name on the output's blocks": (BESIDE, "blocks", "I/O error 117."),
        "the second name a link of the output": (WHOLE, "inode", None),
    }

    def test_a_leftover_on_the_outputs_blocks_is_left_and_the_start_refused(self):
        for case, (leftover, shares, box_text) in self.CASES.items():
            with self.subTest(case):
                files = {INPUT: self.DATA, OUTPUT: self.OLD}
                shared = []
                if shares == "blocks":
                    files[leftover] = self.OLD
                    shared = [(leftover, OUTPUT)]
                with CrossLinkedDisk(files, shared) as disk:
                    self.use_folder(disk.folder)
                    if shares == "inode":
                        os.link(self.output, os.path.join(self.folder, leftover))

                    kind, text, code, _ = self.start()

                    if box_text is None:
                        self.assert_done(self.DATA, kind, text, code)
                        self.assertEqual(sorted(os.listdir(self.folder)),
                                         sorted(["lost+found", OUTPUT, INPUT]))
                        continue
                    self.assertEqual((kind, text, code), ("failure", box_text, 1))
                    # As the storage holds it: both names, the bytes, and no
                    # block freed or taken.
                    disk.unmount()
                    self.assertEqual(disk.names(), sorted(files))
                    for name in (OUTPUT, leftover, INPUT):
                        self.assertTrue(disk.read(name) == files[name], f"{name} changed")
                    self.assertEqual(disk.check(), disk.checked, "the disk changed")


class InputChangedDuringTheRunTest(RunCase):
    """curve.txt cut short, or added to, by another program while a run
    reads it. The output is a named pipe that this test drains at its own
    pace, so the run is halfway exactly when the test says: once the test
    has read the first MiB of the output."""

    def run_changing_the_input(self, change):
        with open(self.input, "wb") as file:
            file.write(LARGE)
        os.mkfifo(self.output)
        # Its reader first: a pipe that nobody reads is refused at once.
        output = self.pipe_end(self.output, os.O_RDONLY, "the run's output to be opened")
        run = self.launch()
        with os.fdopen(output, "rb") as pipe:
            got = b""
            while len(got) < (1 << 20):
                wait_until(lambda: select.select([pipe], [], [], 0.1)[0], timeout=RUN_TIMEOUT,
                           what="the run's output")
                chunk = os.read(pipe.fileno(), 1 << 16)
                self.assertTrue(chunk, "the run ended before the input was changed")
                got += chunk
            change(self.input)
            os.set_blocking(pipe.fileno(), True)
            while chunk := os.read(pipe.fileno(), 1 << 16):
                got += chunk
        stdout, stderr = run.communicate(timeout=RUN_TIMEOUT)
        kind, text = self.box_of(stdout, stderr)
        return kind, text, got

    def test_an_input_cut_short_is_no_whole_input(self):
        kind, text, got = self.run_changing_the_input(lambda path: os.truncate(path, 1000))

        self.assertEqual((kind, text), ("failure", "I/O error 32."))
        # What a pipe got: the converted bytes of the input read so far.
        expected, _, _ = converted(LARGE)
        self.assertTrue(expected.startswith(got) and len(got) < len(expected),
                        "the pipe got no prefix of the conversion")

    def test_an_input_added_to_is_converted_to_its_new_end(self):
        def add(path):
            with open(path, "ab") as file:
                file.write(b"9,9")

        kind, text, got = self.run_changing_the_input(add)

        expected, commas, characters = converted(LARGE + b"9,9")
        self.assertEqual((kind, text), ("confirmation", summary_for(commas, characters)))
        self.assertTrue(got == expected, "the pipe did not get the conversion to the new end")


if __name__ == "__main__":
    unittest.main()
