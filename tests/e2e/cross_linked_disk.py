"""A disk whose folder holds two names of one file's blocks in two inodes:
what a power cut in a rename on FAT32 or exFAT leaves (two folder entries of
one cluster chain), on ext4, which the host's kernel always has and which,
unlike Linux 6.1's FAT, maps its blocks (FIEMAP).

An ext4 image without extents (each inode lists its blocks itself), made
with the files given, in which debugfs then gives one file's inode the
blocks, size and block count of another. It is mounted through a loop
device for the test; e2fsck's read-only report and the files' bytes are read
from the image itself, before and after, unmounted.

Needs root, loop devices, mke2fs, debugfs and e2fsck; a test using it is
skipped, saying which is missing, where they are not there.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from failing_storage import _missing_tools, _run, _tool
from startable import Startable

BLOCK = 4096
# Blocks an inode lists itself: a file's bytes up to this many blocks.
DIRECT_BLOCKS = 12


class CrossLinkedDisk(Startable):
    """`files` (name: bytes) on the disk; each pair of `shared` (a name, and
    the one whose blocks it is to name) names one file's blocks, the first
    of them made empty beforehand. `folder` is the mounted folder between
    start() and unmount(); `checked` e2fsck's report (see check()) on the
    image as made, before it was mounted."""

    def __init__(self, files, shared=()):
        self.files = dict(files)
        self.shared = list(shared)
        self.folder = None
        self._top = None
        self._image = None
        self._mounted = False
        self.checked = None

    def start(self):
        reason = _missing_tools() or next(
            (f"{tool} not installed (e2fsprogs)" for tool in ("debugfs", "e2fsck")
             if not _tool(tool)), None)
        if reason:
            raise unittest.SkipTest(f"cross-linked disk: {reason}")
        self._top = tempfile.mkdtemp(prefix="cross-linked-disk-")
        content = os.path.join(self._top, "content")
        os.mkdir(content)
        for name, data in self.files.items():
            if len(data) > DIRECT_BLOCKS * BLOCK:
                raise ValueError(f"{name}: more than {DIRECT_BLOCKS} blocks")
            empty = any(name == taker for taker, _ in self.shared)
            with open(os.path.join(content, name), "wb") as file:
                file.write(b"" if empty else data)
        self._image = os.path.join(self._top, "disk.img")
        _run("mke2fs", "-q", "-t", "ext4", "-O", "^extent,^64bit,^has_journal", "-b", str(BLOCK),
             "-d", content, self._image, "8M")
        commands = []
        for taker, giver in self.shared:
            blocks = self.debugfs(f"blocks /{giver}").split()
            commands += [f"sif /{taker} block[{i}] {block}" for i, block in enumerate(blocks)]
            commands += [f"sif /{taker} size {len(self.files[giver])}",
                         f"sif /{taker} blocks {len(blocks) * BLOCK // 512}"]
        if commands:
            script = os.path.join(self._top, "commands")
            with open(script, "w") as file:
                file.write("\n".join(commands) + "\n")
            _run("debugfs", "-w", "-f", script, self._image)
        self.checked = self.check()
        self.folder = os.path.join(self._top, "mounted")
        os.mkdir(self.folder)
        self._skip_on_failure("cannot mount a loop device here", _run, "mount", "-t", "ext4",
                              "-o", "loop", self._image, self.folder)
        self._mounted = True

    def stop(self):
        try:
            self.unmount()
        finally:
            if self._top:
                shutil.rmtree(self._top, True)

    def unmount(self):
        """Takes the disk's mount away, so that what follows reads the image
        as the storage holds it."""
        if self._mounted:
            _run("umount", self.folder)
            self._mounted = False

    def debugfs(self, request):
        return _run("debugfs", "-R", request, self._image)

    def names(self):
        """The names in the disk's top folder, read from the image."""
        listing = self.debugfs("ls -p /")
        names = [line.split("/")[5] for line in listing.splitlines() if line.count("/") >= 6]
        return sorted(name for name in names if name not in (".", "..", "lost+found"))

    def read(self, name):
        """A file's bytes as the image holds them."""
        out = os.path.join(self._top, "read")
        self.debugfs(f"dump /{name} {out}")
        with open(out, "rb") as file:
            return file.read()

    def check(self):
        """e2fsck's report, changing nothing, without its first line (its
        version) and with the inodes' times taken out."""
        done = subprocess.run([_tool("e2fsck"), "-fn", self._image], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        report = done.stdout.decode(errors="replace")
        return re.sub(r", mod time [^)]*\)", ")", report)

    def _skip_on_failure(self, reason, action, *args):
        try:
            return action(*args)
        except RuntimeError as problem:
            raise unittest.SkipTest(f"cross-linked disk: {reason}: {problem}") from problem
