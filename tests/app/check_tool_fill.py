#!/usr/bin/env python3
"""check_tool_fill.py ARCHIVE RRGGBB

The one drawing of the saved project, read with the standard library alone: the middle of what
is painted is the opaque colour RRGGBB (the fill inside the square drawn round it), the frame's
corners are transparent (the fill stayed inside), and the colour covers nearly the whole square,
far more than its ring of ink.
"""
import sys

from check_colour_drop import one_drawing


def main(archive_path, colour):
    wanted = bytes.fromhex(colour) + b"\xff"
    _, width, height, rows = one_drawing(archive_path)

    def pixel(x, y):
        return bytes(rows[y][4 * x:4 * x + 4])

    for x, y in ((2, 2), (width - 3, 2), (2, height - 3), (width - 3, height - 3)):
        if pixel(x, y)[3] != 0:
            raise SystemExit(f"the corner ({x}, {y}) is painted: the fill leaked")
    painted = [(x, y) for y in range(height) for x in range(width) if pixel(x, y)[3]]
    if not painted:
        raise SystemExit("the drawing is empty")
    left, right = min(x for x, _ in painted), max(x for x, _ in painted)
    top, bottom = min(y for _, y in painted), max(y for _, y in painted)
    middle = pixel((left + right) // 2, (top + bottom) // 2)
    if middle != wanted:
        raise SystemExit(f"the middle of the square is {middle.hex()}, not #{colour}")
    # A ring of ink covers well under half of its box; the filled square nearly all of it.
    inside = sum(1 for x, y in painted if pixel(x, y) == wanted)
    box = (right - left + 1) * (bottom - top + 1)
    if inside < 0.8 * box:
        raise SystemExit(f"only {inside} of the square's {box} pixels are #{colour}")

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
