#!/usr/bin/env python3
"""Fixtures of the gallery tests, made outside the program's own writer.

  make_archives.py build   < manifest.json   writes the archives and files of the manifest
  make_archives.py hash PATH...              prints each path's thumbnail cache file name

Manifest: {"archives": [{"path": P, "mtime": seconds (optional), "entries": [ENTRY...]}],
           "files": [{"path": P, "text": T, "mtime": seconds (optional)}]}
ENTRY: {"name": N} plus one of
  "json": any JSON value (written compactly),
  "text": text (UTF-8),
  "base64": raw bytes,
  "png": [width, height, "#RRGGBBAA"] a solid picture,
  "png_header": [width, height] a PNG declaring that size with almost no data,
  "filler": n bytes of blanks (a small entry that inflates to n bytes).
"""

import base64
import hashlib
import json
import os
import struct
import sys
import zipfile
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, colour):
    rgba = bytes(int(colour[i:i + 2], 16) for i in (1, 3, 5, 7))
    row = b"\x00" + rgba * width
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def png_header(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00" * 64))
            + chunk(b"IEND", b""))


def entry_bytes(entry):
    if "json" in entry:
        return json.dumps(entry["json"], separators=(",", ":")).encode("ascii")
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "base64" in entry:
        return base64.b64decode(entry["base64"])
    if "png" in entry:
        return png(*entry["png"])
    if "png_header" in entry:
        return png_header(*entry["png_header"])
    if "filler" in entry:
        return b" " * entry["filler"]
    raise ValueError("entry without content: %r" % entry)


def place(path, mtime):
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def build(manifest):
    for archive in manifest.get("archives", []):
        os.makedirs(os.path.dirname(archive["path"]), exist_ok=True)
        with zipfile.ZipFile(archive["path"], "w", zipfile.ZIP_DEFLATED, compresslevel=3) as out:
            for entry in archive["entries"]:
                out.writestr(entry["name"], entry_bytes(entry))
        place(archive["path"], archive.get("mtime"))
    for item in manifest.get("files", []):
        os.makedirs(os.path.dirname(item["path"]), exist_ok=True)
        with open(item["path"], "w", encoding="utf-8") as out:
            out.write(item["text"])
        place(item["path"], item.get("mtime"))


def cache_name(path):
    resolved = os.path.realpath(path)
    status = os.stat(path)
    text = "%s|%d|%d" % (resolved, status.st_mtime_ns, status.st_size)
    return hashlib.sha256(text.encode("utf-8", "replace")).hexdigest() + ".png"


def main():
    if sys.argv[1:2] == ["build"]:
        build(json.load(sys.stdin))
    elif sys.argv[1:2] == ["hash"]:
        for path in sys.argv[2:]:
            print(cache_name(path))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
