"""Pixels of an X screen as the user sees them, read with xwd."""

import struct
import subprocess


class Screenshot:
    """The root window's pixels at one moment; pixel(x, y) -> (r, g, b)."""

    def __init__(self, desktop):
        data = subprocess.run(["xwd", "-root", "-silent"], env=desktop.env(),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=20, check=True).stdout
        header = struct.unpack(">25I", data[:100])
        (header_size, _, pixmap_format, _, self.width, self.height, _, byte_order, _, _,
         _, bits_per_pixel, self._stride, _, red, green, blue, _, _, colours) = header[:20]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise ValueError(f"xwd gave format {pixmap_format}, {bits_per_pixel} bits a pixel")
        self._bytes = bits_per_pixel // 8
        self._order = "little" if byte_order == 0 else "big"
        self._masks = (red, green, blue)
        self._pixels = data[header_size + 12 * colours:]

    def pixel(self, x, y):
        start = y * self._stride + self._bytes * x
        value = int.from_bytes(self._pixels[start:start + self._bytes], self._order)
        return tuple((value & mask) >> ((mask & -mask).bit_length() - 1) for mask in self._masks)

    def region(self, x, y, width, height):
        return [self.pixel(i, j) for j in range(y, y + height) for i in range(x, x + width)]


def dominant_hue(pixels):
    """"red", "green" or "blue": which primary clearly leads among the
    strongly coloured pixels, or None when there are hardly any."""
    votes = {"red": 0, "green": 0, "blue": 0}
    for r, g, b in pixels:
        if max(r, g, b) - min(r, g, b) < 80:
            continue  # greys, white, black: the icon's outline and paper
        votes[("red", "green", "blue")[(r, g, b).index(max(r, g, b))]] += 1
    leader = max(votes, key=votes.get)
    return leader if votes[leader] >= max(10, 2 * sorted(votes.values())[1]) else None
