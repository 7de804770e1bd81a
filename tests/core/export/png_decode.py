#!/usr/bin/env python3
"""Decodes PNG files with nothing but zlib, as a reader independent of the program's own.

Usage: png_decode.py FILE.png OUT.rgba ...  (pairs). Each OUT gets the image's width and height
as two 32-bit big-endian numbers, then its pixels as straight RGBA, 8 bits a channel, rows from
the top. Checks the signature, every chunk's CRC, the header and the filter bytes; exits 1 with
the reason on the first fault.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from png_read import decode_png  # noqa: E402


def main(arguments):
    if not arguments or len(arguments) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    for png, target in zip(arguments[0::2], arguments[1::2]):
        try:
            with open(png, "rb") as file:
                width, height, rows = decode_png(file.read())
        except (OSError, ValueError) as error:
            print("%s: %s" % (png, error), file=sys.stderr)
            return 1
        with open(target, "wb") as file:
            file.write(struct.pack(">II", width, height) + b"".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
