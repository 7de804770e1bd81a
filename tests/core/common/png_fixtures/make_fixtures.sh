#!/usr/bin/env bash
# Writes the PNG fixtures of test_png_reader: the kinds the program writes and their damaged forms
# (Python), and the kinds other programs write (ImageMagick). Run from this folder.
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import random, struct, zlib

W, H = 40, 30
rng = random.Random(34)

def chunk(kind, body, crc=None):
    crc = zlib.crc32(kind + body) if crc is None else crc
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

def ihdr(colour, w=W, h=H, depth=8, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))

def pixels(bpp):
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            px = [rng.randrange(256) for _ in range(bpp)]
            if bpp == 4:
                px[3] = rng.choice([0, 255, 1, 128, 254, rng.randrange(256)])
            row += bytes(px)
        rows.append(bytes(row))
    return rows

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)

def filtered(rows, bpp):
    out = bytearray()
    prev = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        f = y % 5
        out.append(f)
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            out.append((v - pred) & 0xFF)
        prev = row
    return bytes(out)

SIG = b"\x89PNG\r\n\x1a\n"
IEND = chunk(b"IEND", b"")
rgba = filtered(pixels(4), 4)
rgb = filtered(pixels(3), 3)
rgba_z = zlib.compress(rgba, 9)

def write(name, data):
    with open(name, "wb") as f:
        f.write(data)

write("rgba_filters.png", SIG + ihdr(6) + chunk(b"IDAT", rgba_z) + IEND)
write("rgb_filters.png", SIG + ihdr(2) + chunk(b"IDAT", zlib.compress(rgb, 9)) + IEND)
split = b"".join(chunk(b"IDAT", rgba_z[i:i + 7]) for i in range(0, len(rgba_z), 7))
write("rgba_split_idat.png", SIG + ihdr(6) + chunk(b"IDAT", b"") + split + IEND)
write("rgba_text_chunk.png", SIG + ihdr(6) + chunk(b"tEXt", b"Comment\0made by a test") + chunk(b"IDAT", rgba_z) + IEND)
write("rgba_gamma.png", SIG + ihdr(6) + chunk(b"gAMA", struct.pack(">I", 100000)) + chunk(b"IDAT", rgba_z) + IEND)
whole = SIG + ihdr(6) + chunk(b"IDAT", rgba_z) + IEND
write("truncated.png", whole[: len(whole) // 2])
write("no_iend.png", SIG + ihdr(6) + chunk(b"IDAT", rgba_z))
write("bad_crc_idat.png", SIG + ihdr(6) + chunk(b"IDAT", rgba_z, crc=zlib.crc32(b"IDAT" + rgba_z) ^ 1) + IEND)
write("bad_crc_text.png", SIG + ihdr(6) + chunk(b"tEXt", b"Comment\0x", crc=0) + chunk(b"IDAT", rgba_z) + IEND)
write("short_data.png", SIG + ihdr(6) + chunk(b"IDAT", zlib.compress(rgba[: len(rgba) - 50], 9)) + IEND)
bad_filter = bytearray(rgba)
bad_filter[(W * 4 + 1) * 3] = 7
write("bad_filter.png", SIG + ihdr(6) + chunk(b"IDAT", zlib.compress(bytes(bad_filter), 9)) + IEND)
# The rows, then 64 MiB more of zeros in the same stream.
bomb = zlib.compressobj(9)
data = bomb.compress(rgba)
block = bytes(1 << 20)
for _ in range(64):
    data += bomb.compress(block)
data += bomb.flush()
write("inflate_bomb.png", SIG + ihdr(6) + chunk(b"IDAT", data) + IEND)
PY
convert rose: -resize 40x30! -colors 16 PNG8:palette.png
convert rose: -resize 40x30! -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 grey.png
convert rose: -resize 40x30! -colorspace Gray -alpha set -channel A -fx 'i/w' -define png:color-type=4 grey_alpha.png
convert rose: -resize 40x30! -alpha set -channel A -fx 'j/h' -depth 16 PNG64:rgba16.png
convert rose: -resize 40x30! -alpha set -channel A -fx 'i/w' -interlace PNG PNG32:interlaced.png
convert rose: -resize 40x30! -alpha set -channel A -fx 'i/w' PNG32:magick_rgba.png
convert rose: -resize 40x30! -alpha set -channel A -fx 'i/w' -strip -define png:exclude-chunks=all PNG32:magick_rgba_plain.png
convert rose: -resize 40x30! -strip -define png:exclude-chunks=all PNG24:magick_rgb_plain.png
