#!/usr/bin/env python3
"""check_panel_values.py DUMP_PROGRAM

Runs the program, which prints the size label of every size slider position and the text and
border colours the panels give a sweep of colours, and checks each against a computation of its
own: the logarithmic size scale in floating point with the label's decimals rounded half to even
on the exact binary value (decimal), and HSL lightness from colorsys, taken to Qt's integer scale
(the 16-bit value rounded, then divided by 257 and rounded), below 128 for white text and below 118 for a white
swatch border.
"""
import colorsys
import decimal
import math
import subprocess
import sys

LOW, HIGH = math.log10(0.05), math.log10(256.0)


def size_label(position):
    size = 10 ** (LOW + (HIGH - LOW) * position / 1000)
    size = min(max(size, 0.05), 256.0)
    places = 3 if size < 1 else 2 if size < 10 else 1
    text = str(decimal.Decimal(size).quantize(decimal.Decimal(1).scaleb(-places), rounding=decimal.ROUND_HALF_EVEN))
    text = text.rstrip("0").rstrip(".") if "." in text else text
    return text + " px"


def lightness(name):
    r, g, b = (int(name[i:i + 2], 16) / 255 for i in (1, 3, 5))
    wide = int(colorsys.rgb_to_hls(r, g, b)[1] * 65535 + 0.5)
    # Qt's 16-bit to 8-bit step: wide / 257, rounded.
    return (wide - (wide >> 8) + 0x80) >> 8


def main(program):
    lines = subprocess.run([program], check=True, capture_output=True, text=True,
                           env={"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin"}).stdout.splitlines()
    failures, sizes, colours = [], 0, 0
    for line in lines:
        kind, *fields = line.split(" ", 2) if line.startswith("size") else line.split(" ")
        if kind == "size":
            sizes += 1
            position, label = int(fields[0]), fields[1]
            if label != size_label(position):
                failures.append(f"position {position}: {label!r}, expected {size_label(position)!r}")
        elif kind == "colour":
            colours += 1
            name, text, border = fields
            level = lightness(name)
            want_text = "#FFFFFF" if level < 128 else "#111111"
            want_border = "#FFFFFF" if level < 118 else "#101010"
            if (text, border) != (want_text, want_border):
                failures.append(f"{name} (lightness {level}): {text} {border}, expected {want_text} {want_border}")
    if sizes != 1001 or colours < 100:
        failures.append(f"{sizes} sizes and {colours} colours printed")
    for position, label in ((0, "0.05 px"), (513, "4 px"), (1000, "256 px")):
        if size_label(position) != label:
            failures.append(f"the check's own label of {position} is {size_label(position)!r}")
    if failures:
        raise SystemExit("\n".join(failures[:20]))
    print(f"ok: {sizes} size labels and {colours} colours as computed here")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
