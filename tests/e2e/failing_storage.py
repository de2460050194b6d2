"""Real storage that takes every write into the page cache and fails it at
writeback, as a pulled stick or a thin volume that has run out does.

An ext4 file system on a loop device whose image is a sparse file in a small
tmpfs. Before the tmpfs is filled, every block the file system uses gets its
page, so that it never needs one of its own that it has not got. Once the
tmpfs is full, new data is still accepted into the page cache, and only its
writeback fails: the loop device gets ENOSPC from the tmpfs and hands it on
("critical space allocation error" in the kernel's log), and fdatasync and
fsync fail with ENOSPC. Loop drivers that turn every failed write into EIO
(Linux 6.1's, for one) make them fail with EIO instead: flush_refusal() tells
which this kernel does.

Needs root, loop devices, tmpfs and mkfs.ext4; a test using it is skipped,
saying which of them is missing, where they are not there. Everything it sets
up is taken down again, in reverse order, whatever happened in between; it
never touches a loop device or a mount it did not make itself.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from startable import Startable

COMMAND_TIMEOUT = 60.0
MIB = 1 << 20
# The tools, with the Debian package each comes in.
TOOLS = {"losetup": "mount", "mount": "mount", "umount": "mount", "mkfs.ext4": "e2fsprogs",
         "dumpe2fs": "e2fsprogs", "fallocate": "util-linux", "sync": "coreutils"}
BLOCK = 4096


def _tool(name):
    """The tool's path; the sbin folders count even where PATH lacks them."""
    return shutil.which(name, path=os.pathsep.join(
        [os.environ.get("PATH", ""), "/usr/sbin", "/sbin"]))


def _run(name, *args):
    """Runs a tool to its end; its standard output, or RuntimeError with what
    it said."""
    args = (_tool(name) or name, *args)
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=COMMAND_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({done.returncode}): "
                           f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode(errors="replace").strip()


def _missing_tools():
    """Why this machine cannot have such storage, or None."""
    if os.geteuid() != 0:
        return "needs root to attach a loop device and mount file systems"
    absent = [f"{tool} ({package})" for tool, package in TOOLS.items() if not _tool(tool)]
    if absent:
        return f"{', '.join(absent)} not installed (bash scripts/install-deps.sh test)"
    if not os.path.exists("/dev/loop-control"):
        return "no /dev/loop-control: this kernel or container has no loop devices"
    return None


class FailingStorage(Startable):
    """`folder` is an empty folder on the storage. Put the files a test needs
    there with store(), then take the room away with fill()."""

    def __init__(self, image_size=64 * MIB, backing_size=24 * MIB):
        # The image is sparse: the tmpfs holds only the blocks written to it.
        # mkfs fills some 9 MiB of a 64 MiB image; the rest is room to take.
        self.image_size = image_size
        self.backing_size = backing_size
        self.folder = None
        self._top = None
        self._backing = None
        self._mount = None
        self._device = None
        self._undo = []  # what stop() takes down, last made first

    def start(self):
        reason = _missing_tools()
        if reason:
            raise unittest.SkipTest(f"failing storage: {reason}")
        self._top = tempfile.mkdtemp(prefix="failing-storage-")
        self._undo.append(lambda: os.rmdir(self._top))
        self._backing = os.path.join(self._top, "backing")
        self._mount = os.path.join(self._top, "ext4")
        os.mkdir(self._backing)
        self._undo.append(lambda: os.rmdir(self._backing))
        os.mkdir(self._mount)
        self._undo.append(lambda: os.rmdir(self._mount))

        self._skip_on_failure("cannot mount a tmpfs here", _run, "mount", "-t", "tmpfs", "-o",
                              f"size={self.backing_size},mode=0700", "tmpfs", self._backing)
        self._undo.append(lambda: self._unmount(self._backing))
        image = os.path.join(self._backing, "image")
        with open(image, "wb") as file:
            file.truncate(self.image_size)
        self._device = self._skip_on_failure("no free loop device", _run,
                                             "losetup", "--find", "--show", image)
        self._undo.append(lambda: _run("losetup", "--detach", self._device))
        # Blocks of the tmpfs's page size: no block of a new file shares a
        # page of the image with one written before.
        _run("mkfs.ext4", "-q", "-b", str(BLOCK), "-E", "lazy_itable_init=0,lazy_journal_init=0",
             self._device)
        # Blocks are given out as each write comes (nodelalloc), one run
        # after another, so that the output stays a few extents held in its
        # inode. Given out at writeback, the blocks follow however the
        # writeback is cut up: a sync(2) by anyone else meanwhile cut it into
        # many short extents, the inode needed a block of its own for them,
        # and that block, new, had no page: its write failed, the journal
        # was aborted, and the run met a read-only file system instead of
        # the storage's answer to its own bytes.
        self._skip_on_failure("cannot mount ext4 here", _run, "mount", "-t", "ext4",
                              "-o", "nodelalloc", self._device, self._mount)
        self._undo.append(lambda: self._unmount(self._mount))
        self.folder = os.path.join(self._mount, "work")
        os.mkdir(self.folder)
        self._sync(self.folder)
        self._sync(self._mount)

    def stop(self):
        # The room comes back first, so that whatever is still waiting for
        # writeback goes out and the unmount has nothing left to fail on.
        filler = os.path.join(self._backing, "filler") if self._backing else None
        if filler and os.path.exists(filler):
            os.unlink(filler)
        problems = []
        while self._undo:
            undo = self._undo.pop()
            try:
                undo()
            except (OSError, RuntimeError, subprocess.TimeoutExpired) as problem:
                problems.append(str(problem))
        if problems:
            raise RuntimeError("failing storage not taken down: " + "; ".join(problems))

    @staticmethod
    def _unmount(path):
        """Unmounts; where something still holds the mount, detaches it all
        the same (it goes when its last user does) and says who was at fault."""
        try:
            _run("umount", path)
        except RuntimeError:
            _run("umount", "--lazy", path)
            raise RuntimeError(f"{path} was still in use (a process of the test left "
                               f"running there?); detached, freed when it ends")

    def _skip_on_failure(self, reason, action, *args):
        try:
            return action(*args)
        except RuntimeError as problem:
            raise unittest.SkipTest(f"failing storage: {reason}: {problem}") from problem

    @staticmethod
    def _sync(path):
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)

    def path(self, name):
        return os.path.join(self.folder, name)

    def store(self, name, data):
        """Writes a file into the folder and waits until the storage has it
        and its name."""
        with open(self.path(name), "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        self._sync(self.folder)

    def fill(self):
        """Takes the last free byte of the tmpfs under the image: from now on
        writes are still accepted, and their writeback fails.

        None is left: with a little room, a writeback that fits in part
        was seen to succeed with the rest of its bytes lost (Linux 6.18, 64
        KiB left: the flush of a 1.2 MB output under Wine reported no error).

        The file system's own blocks get their pages first. A new folder's
        block, for one, is written to the journal at once and to its place
        whenever the kernel gets round to it: before the filler, it took the
        filler's room (fallocate met ENOSPC); after it, the write failed, the
        journal was aborted, and every call on the file system said EIO, not
        the storage's answer to the run's own bytes. Where mkfs has the loop
        device zero its tables and journal, they are holes in the image too.
        """
        _run("sync", "--file-system", self._mount)
        self._back_own_blocks()
        stats = os.statvfs(self._backing)
        _run("fallocate", "--length", str(stats.f_bavail * stats.f_frsize),
             os.path.join(self._backing, "filler"))
        left = os.statvfs(self._backing).f_bavail
        if left:
            raise RuntimeError(f"{left} blocks left under the image after filling it")

    def _back_own_blocks(self):
        """Gives every block the file system uses (by its bitmaps on the
        image, which a sync has brought up to date) a page of the tmpfs:
        only blocks it has yet to allocate stay holes."""
        listing = _run("dumpe2fs", self._device)
        total = int(re.search(r"^Block count:\s+(\d+)", listing, re.M).group(1))
        unused = set()
        for ranges in re.findall(r"^  Free blocks: (.*)$", listing, re.M):
            for first, last in re.findall(r"(\d+)(?:-(\d+))?", ranges):
                unused.update(range(int(first), int(last or first) + 1))
        with open(os.path.join(self._backing, "image"), "r+b") as image:
            # posix_fallocate keeps what is there and backs holes with zeros,
            # which is what they read as.
            for block in sorted(set(range(total)) - unused):
                os.posix_fallocate(image.fileno(), block * BLOCK, BLOCK)

    def flush_refusal(self):
        """The error number with which a flush of new data fails now that the
        storage is full: ENOSPC where the loop device hands on the tmpfs's
        answer, EIO where it reports every failed write as EIO. Learnt from a
        page written beside the working folder."""
        probe = os.path.join(self._mount, "probe")
        with open(probe, "wb") as file:
            file.write(b"\0" * BLOCK)
            file.flush()
            try:
                os.fdatasync(file.fileno())
            except OSError as refusal:
                return refusal.errno
        raise RuntimeError("the full storage kept a new page")
