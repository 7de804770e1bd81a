#!/usr/bin/env python3
"""check_colour_drop.py ARCHIVE RRGGBB
       check_colour_drop.py --screen pixel X Y            (a PPM screenshot on standard input)
       check_colour_drop.py --screen find RRGGBB X0 Y0 X1 Y1

With an archive: the one drawing of the saved project, read with the standard library alone, is
the blank frame filled whole with the opaque colour RRGGBB (what a colour dropped on a blank
canvas paints). With --screen: prints the screenshot's pixel at (X, Y) as rrggbb, or the centre
of the pixels of colour RRGGBB inside the box (exit 1 when there are none).
"""
import sys
import zipfile

from check_end_to_end import decode_png


def read_ppm(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, width, height, depth = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or depth != 255:
        raise SystemExit("not an 8-bit binary PPM")
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def screen(args):
    width, height, pixels = read_ppm(sys.stdin.buffer.read())
    if args[0] == "pixel":
        x, y = int(args[1]), int(args[2])
        print(pixels[3 * (y * width + x):3 * (y * width + x) + 3].hex())
        return
    wanted = bytes.fromhex(args[1])
    x0, y0, x1, y1 = (int(v) for v in args[2:6])
    found = [(x, y) for y in range(max(0, y0), min(height, y1)) for x in range(max(0, x0), min(width, x1))
             if pixels[3 * (y * width + x):3 * (y * width + x) + 3] == wanted]
    if not found:
        raise SystemExit(1)
    print(sum(x for x, _ in found) // len(found), sum(y for _, y in found) // len(found))


def one_drawing(archive_path):
    """The name, width, height and rows of the archive's only drawing."""
    with zipfile.ZipFile(archive_path) as archive:
        drawings = [n for n in archive.namelist() if n.startswith("frames/")]
        if len(drawings) != 1:
            raise SystemExit(f"archive drawings {drawings}, expected one")
        return (drawings[0], *decode_png(archive.read(drawings[0])))


def main(archive_path, colour):
    wanted = bytes.fromhex(colour) + b"\xff"
    name, width, height, rows = one_drawing(archive_path)
    other = sum(1 for row in rows for i in range(0, 4 * width, 4) if bytes(row[i:i + 4]) != wanted)
    if other:
        raise SystemExit(f"{other} of {width * height} pixels are not #{colour}")
    print(f"ok: all {width} x {height} pixels of {name} are #{colour}")


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--screen":
        screen(sys.argv[2:])
    elif len(sys.argv) == 3:
        main(*sys.argv[1:])
    else:
        raise SystemExit(__doc__)
