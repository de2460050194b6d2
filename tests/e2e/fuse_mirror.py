"""A folder and a FUSE mirror of it (bindfs): the same files under a second
path that the kernel reports as other files (another device, other inode
numbers), as a network share or a second mount of one folder does. A link
from the folder into the mirror leads to a file that no comparison of
device and inode can tell from another one.

Needs root (or a user allowed to use FUSE), /dev/fuse and bindfs; a test
using it is skipped, saying which is missing. It unmounts only the mirror it
mounted itself.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from startable import Startable

COMMAND_TIMEOUT = 60.0


class FuseMirror(Startable):
    """`folder` is a fresh folder on the disk, `mirror` the same folder
    through bindfs."""

    def __init__(self):
        self.root = None
        self.folder = None
        self.mirror = None
        self._mounted = False

    def start(self):
        bindfs = shutil.which("bindfs")
        if not bindfs:
            raise unittest.SkipTest("FUSE mirror: bindfs not installed (bash scripts/install-deps.sh test)")
        if not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("FUSE mirror: no /dev/fuse on this machine")
        self.root = tempfile.mkdtemp(prefix="fuse-mirror-")
        self.folder = os.path.join(self.root, "data")
        self.mirror = os.path.join(self.root, "mirror")
        os.mkdir(self.folder)
        os.mkdir(self.mirror)
        # Nothing cached in the mirror, as on a share that others change:
        # a file a test removes in the folder is gone in the mirror at once.
        done = subprocess.run([bindfs, "--no-allow-other", "-o",
                               "entry_timeout=0,attr_timeout=0,negative_timeout=0",
                               self.folder, self.mirror],
                              capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=COMMAND_TIMEOUT)
        if done.returncode != 0:
            raise unittest.SkipTest("FUSE mirror: bindfs cannot mount here: "
                                    + done.stderr.decode(errors="replace").strip())
        self._mounted = True

    def stop(self):
        if self._mounted:
            unmount = shutil.which("fusermount3") or shutil.which("fusermount")
            command = [unmount, "-u", self.mirror] if unmount else ["umount", self.mirror]
            subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                           timeout=COMMAND_TIMEOUT)
            self._mounted = False
        if self.root:
            shutil.rmtree(self.root, True)
            self.root = None
