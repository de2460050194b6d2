"""The program's failure box for faults of the storage that its file layer
must see itself: a write the full disk cuts short, on a tmpfs too small for
the output, and a writeback the storage fails, injected by strace attached
to the running program. Neither may ever end in the summary.
"""

import os

from owned_process import OwnedProcess
from program_under_test import BESIDE, INPUT, OUTPUT, PATIENCE, ProgramTestCase, converted
from small_tmpfs import PAGE, SmallTmpfs
from syscall_trace import env_under_strace, read_trace, skip_without_strace, strace_command
from waiting import wait_until


class StorageFaultTest(ProgramTestCase):
    def assert_failed_keeping(self, program, data, text, kept):
        """The failure box with `text`, never the summary, the window kept,
        no curve-out.txt made and nothing of the run left beside it (asked
        once the box is up), the host having taken only kept() bytes of the
        conversion."""
        box = self.wait_for_box(program)
        self.assertNotEqual(box.caption, "Confirm", f"done while the storage failed: {box}")
        self.assert_failure_box(box, text)
        self.press_button(box, "OK")
        self.wait_for_box_gone(program, box)
        self.assertTrue(program.running(), "the window stays after a failure")
        names = set(os.listdir(self.folder))
        self.assertFalse({OUTPUT, BESIDE} & names, f"a file of the run is left: {names}")
        self.assertLess(kept(), len(converted(data)[0]), "bytes the new output took")

    def test_a_write_the_full_disk_cuts_short_is_disk_full(self):
        tmpfs = self.enterContext(SmallTmpfs(1 << 20))
        self.folder = tmpfs.folder
        data = b"1,5;2,25\r\n" * 30_000
        expected, _, _ = converted(data)
        self.write_file(INPUT, data)
        # All but the output's last page fits: its last write comes back short.
        room = len(expected) - len(expected) % PAGE
        tmpfs.leave_room(room)
        program, window = self.launch()
        # Stopped before the tmpfs is unmounted: its working folder lies there.
        self.addCleanup(program.stop)

        self.click_start(window)

        self.assert_failed_keeping(program, data, "Disk full.", lambda: room)

    def test_a_writeback_the_storage_fails_is_an_io_error(self):
        skip_without_strace()
        # Writeback is started from 8 MiB of output on.
        data = b"1,5;2,25\r\n" * 1_600_000
        self.write_file(INPUT, data)
        self.session.extra_env["ASAN_OPTIONS"] = env_under_strace(os.environ)["ASAN_OPTIONS"]
        program, window = self.launch()
        trace = os.path.join(self.logs, "trace")
        strace_log = os.path.join(self.logs, "strace.log")
        with open(strace_log, "wb") as log:
            strace = OwnedProcess(strace_command(trace, [os.path.realpath(self.path(BESIDE))],
                                                 ["sync_file_range:error=EIO:when=1"],
                                                 attach_to=program.pid), stderr=log)
        self.addCleanup(strace.stop)
        wait_until(lambda: b"attached" in self._contents(strace_log), timeout=PATIENCE,
                   what="strace to attach to the program")
        calls = []

        def written():
            # Detached first, so that its trace is complete.
            strace.stop()
            calls.extend(read_trace(trace))
            return sum(call.returned for call in calls if call.writes and call.returned > 0)

        self.click_start(window)

        self.assert_failed_keeping(program, data, "I/O error 5.", written)
        self.assertTrue([call for call in calls if call.name == "sync_file_range"
                         and call.injected], "strace injected no writeback failure")

    @staticmethod
    def _contents(path):
        with open(path, "rb") as file:
            return file.read()
