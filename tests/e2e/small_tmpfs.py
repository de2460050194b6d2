"""A tmpfs of its own, so small that the output fills it: where a write
really comes back short (the bytes up to the last free page) and the next
one fails with ENOSPC, as on a full stick.

Needs root to mount; a test using it is skipped, saying so, elsewhere.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from startable import Startable

PAGE = os.sysconf("SC_PAGE_SIZE")


class SmallTmpfs(Startable):
    """`folder` is the mounted tmpfs, open to every user (mode 0755)."""

    def __init__(self, size):
        self.size = size
        self.folder = None
        self._mounted = False

    def start(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("small tmpfs: needs root to mount a tmpfs")
        mount = shutil.which("mount", path="/usr/bin:/bin:/usr/sbin:/sbin")
        if not mount:
            raise unittest.SkipTest("small tmpfs: mount not installed "
                                    "(bash scripts/install-deps.sh test)")
        self.folder = tempfile.mkdtemp(prefix="small-tmpfs-")
        done = subprocess.run([mount, "-t", "tmpfs", "-o", f"size={self.size},mode=0755",
                               "tmpfs", self.folder], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        if done.returncode != 0:
            raise unittest.SkipTest("small tmpfs: cannot mount one here: "
                                    + done.stderr.decode(errors="replace").strip())
        self._mounted = True

    def stop(self):
        if self._mounted:
            subprocess.run(["umount", self.folder], check=True, stdin=subprocess.DEVNULL,
                           timeout=60)
            self._mounted = False
        if self.folder:
            os.rmdir(self.folder)
            self.folder = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def leave_room(self, room):
        """Takes all the free space but `room` bytes (whole pages) in a file
        of its own."""
        if room % PAGE:
            raise ValueError(f"tmpfs room comes in pages of {PAGE} bytes, not {room}")
        stats = os.statvfs(self.folder)
        free = stats.f_bavail * stats.f_frsize
        if free < room:
            raise RuntimeError(f"only {free} bytes free on the tmpfs, {room} wanted")
        if free > room:
            fd = os.open(self.path("filler"), os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                os.posix_fallocate(fd, 0, free - room)
            finally:
                os.close(fd)
        stats = os.statvfs(self.folder)
        left = stats.f_bavail * stats.f_frsize
        if left != room:
            raise RuntimeError(f"{left} bytes free on the tmpfs after filling, {room} wanted")
