#!/usr/bin/env python3
"""check_end_to_end.py ARCHIVE FIRST_DUMP SECOND_DUMP

Reads the drawing out of a saved project archive with the standard library alone (zipfile, and a
PNG reader on zlib in tests/support) and compares it with the drawings the program wrote at the end
of each run: the one it saved and the one it opened again. Also checks that the drawing holds the
stroke that survived undo and redo (wide and flat) and not the undone one (tall).
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png_read import decode_png  # noqa: E402


def read_dump(path):
    with open(path, "rb") as f:
        data = f.read()
    header, _, pixels = data.partition(b"\n")
    magic, frame, layer, width, height = header.decode("utf-8").split(" ")
    if magic != "morvane-drawing":
        raise ValueError(f"{path}: not a drawing dump")
    width, height = int(width), int(height)
    if len(pixels) != width * height * 4:
        raise ValueError(f"{path}: {len(pixels)} pixel bytes for {width} x {height}")
    return int(frame), layer, width, height, pixels


def premultiplied(row):
    """Each colour channel times alpha / 255, rounded to nearest (no exact halves can occur)."""
    out = bytearray(row)
    for i in range(3, len(out), 4):
        a = out[i]
        if a != 255:
            for c in range(i - 3, i):
                out[c] = (2 * out[c] * a + 255) // 510
    return bytes(out)


def main(archive_path, first_path, second_path):
    first = read_dump(first_path)
    second = read_dump(second_path)
    frame, layer, width, height, _ = first
    if second[:4] != first[:4]:
        raise SystemExit(f"the reopened drawing is {second[:4]}, the saved one {first[:4]}")

    with zipfile.ZipFile(archive_path) as archive:
        names = archive.namelist()
        entry = f"frames/{frame}/{layer}.png"
        drawings = [n for n in names if n.startswith("frames/")]
        if drawings != [entry]:
            raise SystemExit(f"archive drawings {drawings}, expected only {entry}")
        stored_width, stored_height, rows = decode_png(archive.read(entry))
    if (stored_width, stored_height) != (width, height):
        raise SystemExit(f"archive drawing is {stored_width} x {stored_height}, the program's {width} x {height}")
    blank = bytes(4 * width)
    stored = b"".join(row if row == blank else premultiplied(row) for row in rows)

    for name, dump in (("saved", first), ("reopened", second)):
        pixels = dump[4]
        if pixels != stored:
            differing = sum(1 for i in range(0, len(stored), 4) if pixels[i:i + 4] != stored[i:i + 4])
            raise SystemExit(f"the {name} drawing differs from the archive in {differing} pixels")

    painted_rows = [y for y, row in enumerate(rows) if row != blank and any(row[3::4])]
    if not painted_rows:
        raise SystemExit("the drawing is empty: the stroke was lost")
    columns = [i // 4 for y in painted_rows for i in range(3, 4 * width, 4) if rows[y][i]]
    span_x = max(columns) - min(columns) + 1
    span_y = painted_rows[-1] - painted_rows[0] + 1
    if span_x < 4 * span_y:
        raise SystemExit(f"the drawing covers {span_x} x {span_y} pixels: the undone stroke is still there "
                         "or the kept one is missing")
    print(f"ok: {len(columns)} painted pixels over {span_x} x {span_y}, identical in the archive and both runs")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
