#!/usr/bin/env python3
"""check_library.py PROJECT BUNDLE

The saved project and the exported library, read with the standard library alone. The project's
first layer holds two drawings with the same painted pixels: the stroke drawn on frame 0 and the
shape saved from it and applied on the blank frame after it (undone and redone). A second layer,
named "Speech Balloon Classic", holds the built-in balloon's painted pixels. The bundle holds a
manifest naming the shape "Swoosh" and its picture under "shapes/".
"""
import json
import sys
import zipfile

from check_end_to_end import decode_png


def painted(rows, width):
    return [(x, y) for y, row in enumerate(rows) for x in range(width) if row[4 * x + 3]]


def main(project_path, bundle_path):
    with zipfile.ZipFile(project_path) as archive:
        description = json.loads(archive.read("project.json"))
        names = archive.namelist()
        drawings = {}
        for name in names:
            if name.startswith("frames/") and name.endswith(".png"):
                _, frame, layer = name[:-4].split("/")
                drawings.setdefault(layer, {})[int(frame)] = decode_png(archive.read(name))
    layers = {layer["id"]: layer for layer in description["layers"]}
    balloon = [lid for lid, layer in layers.items() if layer.get("name") == "Speech Balloon Classic"]
    if len(balloon) != 1:
        raise SystemExit(f"layers {[layer.get('name') for layer in layers.values()]}: no balloon layer")
    balloon_drawings = drawings.get(balloon[0], {})
    if not any(painted(rows, width) for width, _, rows in balloon_drawings.values()):
        raise SystemExit("the balloon layer has no painted drawing")

    strokes = [(lid, frames) for lid, frames in drawings.items() if lid != balloon[0]]
    if len(strokes) != 1 or sorted(strokes[0][1]) != [0, 1]:
        raise SystemExit(f"drawings {[(lid, sorted(f)) for lid, f in drawings.items()]}: expected frames 0 and 1")
    frames = strokes[0][1]
    (width0, _, rows0), (width1, _, rows1) = frames[0], frames[1]
    stroke = painted(rows0, width0)
    if len(stroke) < 200:
        raise SystemExit(f"the stroke on frame 0 has only {len(stroke)} painted pixels")
    if [bytes(row) for row in rows0] != [bytes(row) for row in rows1]:
        applied = painted(rows1, width1)
        raise SystemExit(f"frame 1 is not the applied stroke ({len(applied)} painted pixels, {len(stroke)} drawn)")

    with zipfile.ZipFile(bundle_path) as bundle:
        manifest = json.loads(bundle.read("manifest.json"))
        shapes = manifest.get("shapes", [])
        if [shape.get("name") for shape in shapes] != ["Swoosh"]:
            raise SystemExit(f"bundle shapes {shapes}")
        member = shapes[0].get("file", "")
        if member not in bundle.namelist() or not member.startswith("shapes/"):
            raise SystemExit(f"the bundle holds no picture {member!r}: {bundle.namelist()}")
        width, height, rows = decode_png(bundle.read(member))
        if not painted(rows, width):
            raise SystemExit("the bundle's picture is empty")
    print(f"ok: {len(stroke)} stroke pixels applied again, a balloon layer, a bundle of {width} x {height}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
