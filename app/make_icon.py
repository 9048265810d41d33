#!/usr/bin/env python3
"""Draws the program's icon, a small controller pad with a cross of arrows
on the left and four coloured buttons on the right, and writes it as an
.ico with one 32 x 32 image at 24 bits per pixel (colour plus an AND mask
for the transparent corners). Standard library only. Its output is kept
in the tree as app/tavrinek.ico, so that the build needs no Python: after a
change, run `python3 app/make_icon.py app/tavrinek.ico` (a test checks that
the two agree)."""

import struct
import sys

SIZE = 32
BODY = (0x50, 0x50, 0x58)
EDGE = (0x20, 0x20, 0x24)
DPAD = (0x18, 0x18, 0x18)
BUTTONS = {  # centre: colour
    (23, 11): (0x30, 0xB0, 0x50),  # top
    (27, 15): (0xE0, 0x40, 0x40),  # right
    (23, 19): (0x40, 0x70, 0xE0),  # bottom
    (19, 15): (0xE0, 0x70, 0xC0),  # left
}


def inside_body(x, y):
    """The pad: a wide rounded bar with two grips hanging below."""
    if 3 <= x <= 28 and 7 <= y <= 22:
        # Round the four corners of the bar.
        for cx, cy in ((7, 11), (24, 11), (7, 18), (24, 18)):
            if (x < 7 if cx == 7 else x > 24) and (y < 11 if cy == 11 else y > 18):
                return (x - cx) ** 2 + (y - cy) ** 2 <= 16
        return True
    for cx in (8, 23):  # grips
        if 19 <= y <= 27 and (x - cx) ** 2 + ((y - 23) * 1.3) ** 2 <= 22:
            return True
    return False


def pixel(x, y):
    """Colour of pixel (x, y), y from the top, or None where transparent."""
    if not inside_body(x, y):
        return None
    edge = any(not inside_body(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
    if edge:
        return EDGE
    if (6 <= x <= 12 and 14 <= y <= 16) or (8 <= x <= 10 and 12 <= y <= 18):
        return DPAD
    for (cx, cy), colour in BUTTONS.items():
        if (x - cx) ** 2 + (y - cy) ** 2 <= 3:
            return colour
    return BODY


def icon_bytes():
    colour_rows = []
    mask_rows = []
    for y in reversed(range(SIZE)):  # bitmaps are stored bottom-up
        row = bytearray()
        mask = 0
        for x in range(SIZE):
            rgb = pixel(x, y)
            if rgb is None:
                row += b"\x00\x00\x00"
                mask |= 1 << (SIZE - 1 - x)
            else:
                r, g, b = rgb
                row += bytes((b, g, r))
        colour_rows.append(bytes(row))  # 96 bytes: already a multiple of 4
        mask_rows.append(struct.pack(">I", mask))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 24, 0, 0, 0, 0, 0, 0)
    image = header + b"".join(colour_rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(icon_bytes())


if __name__ == "__main__":
    main()
