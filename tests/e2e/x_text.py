"""The text of an X property as its type spells it.

Xlib stores a title that Latin-1 cannot spell as COMPOUND_TEXT (ISO 2022: the
right half switched between ISO 8859 sets by escape sequences), whatever the
client's locale; reading it here rather than through xprop's own conversion
keeps a test's reading of it from depending on the test's locale.
"""

import re

# The finals of ESC - F, which give the right half one of these sets.
RIGHT_HALVES = {b"A": "iso8859-1", b"B": "iso8859-2", b"C": "iso8859-3", b"D": "iso8859-4",
                b"F": "iso8859-7", b"G": "iso8859-6", b"H": "iso8859-8", b"L": "iso8859-5",
                b"M": "iso8859-9", b"b": "iso8859-15"}
ESCAPE = re.compile(rb"\x1b(-[\x40-\x7e]|\(B)")


def decode_text(type_name, data):
    """`data` (bytes) read as the property type `type_name` says; ValueError
    for a type or an escape this reading does not know."""
    if type_name == "UTF8_STRING":
        return data.decode("utf-8")
    if type_name == "STRING":
        return data.decode("iso8859-1")
    if type_name != "COMPOUND_TEXT":
        raise ValueError(f"no text type: {type_name}")
    text, right = [], RIGHT_HALVES[b"A"]
    # split() alternates the text and the escapes between its pieces.
    for index, piece in enumerate(ESCAPE.split(data)):
        if index % 2 == 0:
            if b"\x1b" in piece:
                raise ValueError(f"an escape unknown in {data!r}")
            text += [chr(byte) if byte < 0x80 else bytes([byte]).decode(right) for byte in piece]
        elif piece.startswith(b"-"):
            if piece[1:] not in RIGHT_HALVES:
                raise ValueError(f"right half {piece[1:]!r} unknown in {data!r}")
            right = RIGHT_HALVES[piece[1:]]
        # ESC ( B puts ASCII on the left half, where it always is here.
    return "".join(text)
