#!/usr/bin/env python3
"""Decodes PNG files with nothing but zlib, as a reader independent of the program's own.

Usage: png_decode.py FILE.png OUT.rgba ...  (pairs). Each OUT gets the image's width and height
as two 32-bit big-endian numbers, then its pixels as straight RGBA, 8 bits a channel, rows from
the top. Checks the signature, every chunk's CRC, the header and the filter bytes; exits 1 with
the reason on the first fault.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # colour type -> channels, 8-bit depth only


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if not data.startswith(SIGNATURE):
        raise ValueError("no PNG signature")
    at = len(SIGNATURE)
    header = None
    idat = bytearray()
    ended = False
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
            break
        at += 12 + length
    if header is None or not ended:
        raise ValueError("missing IHDR or IEND")
    width, height, depth, colour, compression, filtering, interlace = header
    if depth != 8 or colour not in CHANNELS or compression or filtering or interlace:
        raise ValueError("unsupported header %r" % (header,))
    channels = CHANNELS[colour]
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("image data holds %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 0:
                predicted = 0
            elif kind == 1:
                predicted = left
            elif kind == 2:
                predicted = up
            elif kind == 3:
                predicted = (left + up) // 2
            elif kind == 4:
                predicted = paeth(left, up, corner)
            else:
                raise ValueError("row %d has filter %d" % (y, kind))
            row[i] = (row[i] + predicted) & 0xFF
        rows.append(bytes(row))
        previous = row
    out = bytearray()
    for row in rows:
        for x in range(width):
            pixel = row[x * channels:(x + 1) * channels]
            if channels == 4:
                out += pixel
            elif channels == 3:
                out += pixel + b"\xff"
            elif channels == 2:
                out += bytes((pixel[0], pixel[0], pixel[0], pixel[1]))
            else:
                out += bytes((pixel[0], pixel[0], pixel[0], 255))
    return width, height, bytes(out)


def main(arguments):
    if not arguments or len(arguments) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    for png, target in zip(arguments[0::2], arguments[1::2]):
        try:
            with open(png, "rb") as file:
                width, height, pixels = decode(file.read())
        except (OSError, ValueError, zlib.error, struct.error) as error:
            print("%s: %s" % (png, error), file=sys.stderr)
            return 1
        with open(target, "wb") as file:
            file.write(struct.pack(">II", width, height) + pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
