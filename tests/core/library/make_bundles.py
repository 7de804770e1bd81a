#!/usr/bin/env python3
"""Writes library bundles into the folder given as the first argument: one made with the layout
the program writes, and hostile ones, each named after the case it exercises. A JPEG made by the
test is read from the path given as the second argument."""
import json
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
jpeg = open(sys.argv[2], "rb").read()
os.makedirs(out, exist_ok=True)
SCHEMA = "morvane-pose-shape-library"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rgba=(200, 40, 60, 255)):
    row = b"\x00" + bytes(rgba) * width
    packer = zlib.compressobj(1)
    idat = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", idat) + chunk(b"IEND", b""))


def png_declaring(width, height):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))


def manifest(poses=(), shapes=(), **changes):
    doc = {"schema": SCHEMA, "version": 1, "exportedAt": 1700000000.5, "poses": list(poses), "shapes": list(shapes)}
    doc.update(changes)
    return doc


def pose(name, values=None):
    entry = {"id": "pose_bundle", "name": name, "target": "camera", "updated": 5.0}
    if values is not False:
        entry["values"] = values if values is not None else {"panX": 1.5, "panY": -2.0, "zoom": 1.0, "rotation": 0.0}
    return entry


def shape(name, file, metadata=None):
    return {"id": "shape_bundle", "name": name, "file": file, "width": 1, "height": 1,
            "metadata": metadata if metadata is not None else {"savedWidth": 4, "savedHeight": 3}, "updated": 5.0}


def write(name, members, manifest_doc=None, text=None):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        if manifest_doc is not None or text is not None:
            z.writestr("manifest.json", text if text is not None else json.dumps(manifest_doc, indent=2))
        for member, data in members:
            if isinstance(member, zipfile.ZipInfo):
                z.writestr(member, data)
            else:
                z.writestr(member, data)


# The layout the program writes, made by Python: a pose, a PNG shape and a JPEG shape.
write("python_made.mvlib", [("shapes/a.png", png(4, 3)), ("shapes/b.jpg", jpeg)],
      manifest([pose("Look Left!")], [shape("Red/Box", "shapes/a.png"), shape("", "shapes/b.jpg", {"sourceLayer": "Ink"})]))

# Refused before anything is merged.
write("no_manifest.mvlib", [("shapes/a.png", png(2, 2))])
write("manifest_not_json.mvlib", [], text="{\"schema\": ")
write("manifest_not_utf8.mvlib", [], text=b"{\"schema\": \"\xff\"}")
write("manifest_nan.mvlib", [], text=json.dumps(manifest([pose("n", {"zoom": float("nan")})])))
write("manifest_huge_number.mvlib", [], text=json.dumps(manifest()).replace("1700000000.5", "1e400"))
write("manifest_array.mvlib", [], [manifest()])
write("schema_case.mvlib", [], manifest(schema=SCHEMA.upper()))
write("version_2.mvlib", [], manifest(version=2))
write("version_text.mvlib", [], manifest(version="one"))
write("parent_path.mvlib", [("../evil.png", png(2, 2))], manifest())
write("parent_inside.mvlib", [("shapes/x/../../evil.png", png(2, 2))], manifest())
write("only_dots.mvlib", [("././/", b"")], manifest())
write("duplicate_backslash.mvlib", [("shapes/a.png", png(2, 2)), ("shapes\\a.png", png(2, 2))], manifest())
write("duplicate_cleaned.mvlib", [("shapes//./a.png", png(2, 2)), ("/shapes/a.png", png(2, 2))], manifest())
link = zipfile.ZipInfo("shapes/link.png")
link.create_system = 3
link.external_attr = (0o120777 << 16)
write("link_entry.mvlib", [(link, "/etc/passwd")], manifest([], [shape("l", "shapes/link.png")]))
write("too_many_files.mvlib", [("f%03d" % i, b"") for i in range(809)])
write("member_too_large.mvlib", [("shapes/zeros.png", b"\0" * (32 * 1024 * 1024 + 1))], manifest())
write("zip_bomb.mvlib", [("shapes/bomb%d.png" % i, b"\0" * (30 * 1024 * 1024)) for i in range(9)], manifest())


def patched(source, target, member, size=None, crc=None):
    """Copies a zip, changing the declared size or CRC of one member in both of its headers."""
    data = bytearray(open(os.path.join(out, source), "rb").read())
    info = zipfile.ZipFile(os.path.join(out, source)).getinfo(member)
    local = info.header_offset
    name = member.encode()
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            raise SystemExit("no central entry")
        length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + length] == name:
            central = at
            break
        at += 4
    if size is not None:
        struct.pack_into("<I", data, local + 22, size)
        struct.pack_into("<I", data, central + 24, size)
    if crc is not None:
        struct.pack_into("<I", data, local + 14, crc)
        struct.pack_into("<I", data, central + 16, crc)
    open(os.path.join(out, target), "wb").write(bytes(data))


write("honest.mvlib", [("shapes/a.png", png(64, 64))], manifest([], [shape("a", "shapes/a.png")]))
patched("honest.mvlib", "size_understated.mvlib", "shapes/a.png", size=100)
patched("honest.mvlib", "size_overstated.mvlib", "shapes/a.png",
        size=zipfile.ZipFile(os.path.join(out, "honest.mvlib")).getinfo("shapes/a.png").file_size + 50)
patched("honest.mvlib", "crc_wrong.mvlib", "shapes/a.png", crc=0x12345678)
with open(os.path.join(out, "not_a_zip.mvlib"), "wb") as f:
    f.write(b"PK\x03\x04 not really a zip archive")

# Opened, nothing usable: every shape is skipped.
svg = b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>'
tiff = b"II*\x00\x08\x00\x00\x00" + b"\x00" * 64
write("disguised.mvlib", [("shapes/a.png", svg), ("shapes/b.png", tiff), ("shapes/c.png", b"GIF89a" + b"\0" * 20)],
      manifest([], [shape("svg", "shapes/a.png"), shape("tiff", "shapes/b.png"), shape("gif", "shapes/c.png")]))
write("declared_huge.mvlib", [("shapes/a.png", png_declaring(100000, 100000)), ("shapes/b.png", png_declaring(40000, 10)),
                              ("shapes/c.png", png_declaring(10000, 7000)), ("shapes/d.png", png_declaring(0, 5))],
      manifest([], [shape("a", "shapes/a.png"), shape("b", "shapes/b.png"), shape("c", "shapes/c.png"),
                    shape("d", "shapes/d.png")]))
write("foreign_paths.mvlib", [("/shapes/a.png", png(2, 2)), ("images/b.png", png(2, 2))],
      manifest([], [shape("abs", "/shapes/a.png"), shape("outside", "images/b.png"), shape("climb", "../shapes/b.png"),
                    shape("absent", "shapes/none.png"), shape("not text", 5)]))

# Merged with its numbers cleaned.
write("metadata_numbers.mvlib", [("shapes/a.png", png(2, 2))],
      manifest([], [shape("m", "shapes/a.png", {"savedWidth": 1e300, "savedHeight": -4, "sourceX": -1e300,
                                                 "sourceY": 12.75, "sourceWidth": "wide", "sourceLayer": 7,
                                                 "sourceFile": "a.png", "imported": "yes", "extra": {"deep": [1]}})]))
write("large_picture.mvlib", [("shapes/a.png", png(8000, 8000))], manifest([], [shape("big", "shapes/a.png")]))
write("five_poses.mvlib", [], manifest([pose("first", False)] + [pose("p%d" % i) for i in range(4)]))
write("two_shapes.mvlib", [("shapes/a.png", png(2, 2)), ("shapes/b.png", png(3, 3))],
      manifest([pose("one")], [shape("a", "shapes/a.png"), shape("b", "shapes/b.png")]))
