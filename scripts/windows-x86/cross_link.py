"""What a power cut in a rename on FAT32 can leave, made by hand in a disk
image (no kernel FAT driver needed): two entries of the root folder that
share one cluster chain. The kernel writes the entry that now names the file
and the removal of the entry that named it before at different moments; cut
between them, both entries stand, pointing at the same clusters, with the
same size and times. Here SECOND's entry takes FIRST's first cluster, size
and times; SECOND should be empty beforehand, so that no chain of its own is
left without an entry.

Usage: cross_link.py IMAGE FIRST SECOND  (long names, in the root folder)
"""

import struct
import sys

ENTRY = 32
LONG_NAME = 0x0F
# The bytes of a short entry that say where the file is and when it was
# made and written: creation time (13-17), access date (18-19), first
# cluster's high word (20-21), write time (22-25), first cluster's low word
# (26-27) and size (28-31). The name (0-10) and attributes (11) stay.
SHARED = slice(13, 32)


def root_folder_entries(disk):
    """(offset in the image, long name) of each short entry in the root
    folder's first cluster: enough for a freshly made disk's few files."""
    boot = disk[:512]
    sector, per_cluster, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
    fat_sectors, root_cluster = struct.unpack_from("<I4xI", boot, 36)
    first_data = (reserved + fats * fat_sectors) * sector
    start = first_data + (root_cluster - 2) * per_cluster * sector
    pieces = []
    for offset in range(start, start + per_cluster * sector, ENTRY):
        entry = disk[offset:offset + ENTRY]
        if entry[0] == 0:
            break
        if entry[0] == 0xE5:
            pieces = []
            continue
        if entry[11] == LONG_NAME:
            # Stored last piece first: each goes in front of what follows.
            piece = entry[1:11] + entry[14:26] + entry[28:32]
            pieces.insert(0, piece.decode("utf-16-le"))
            continue
        name = "".join(pieces).split("\0")[0]
        if not pieces:
            # An 8.3 name with no long one, as DOS spells it.
            base, extension = entry[:8].decode("ascii").rstrip(), entry[8:11].decode("ascii").rstrip()
            name = (base + "." + extension if extension else base).lower()
        pieces = []
        yield offset, name


def main():
    image, first, second = sys.argv[1:]
    with open(image, "r+b") as file:
        disk = bytearray(file.read())
        where = dict((name, offset) for offset, name in root_folder_entries(disk))
        missing = [name for name in (first, second) if name not in where]
        if missing:
            sys.exit(f"{image}: no {missing} in the root folder; there: {sorted(where)}")
        of_first = where[first] + SHARED.start
        shared = disk[of_first:of_first + SHARED.stop - SHARED.start]
        file.seek(where[second] + SHARED.start)
        file.write(shared)


if __name__ == "__main__":
    main()
