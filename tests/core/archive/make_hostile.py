#!/usr/bin/env python3
"""Writes hostile project archives into the folder given as the only argument.

Each file is named after the case it exercises; the test opens every one of them and expects a
clear error or a sanitised project, never a crash or a hang.
"""
import json
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def base(**changes):
    doc = {
        "app": "Morvane 2D", "version": "3.4.273", "width": 200, "height": 100, "fps": 24,
        "frameStart": 0, "frameEnd": 20,
        "layers": [{"id": "layer_aaaaaaaaaaaa", "name": "Ink"}],
        "keys": {"layer_aaaaaaaaaaaa": [0]},
    }
    doc.update(changes)
    return doc


def write(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            z.writestr(entry, data)


def png(width, height, rgba=(255, 0, 0, 255)):
    raw = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def png_declaring(width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    return data + struct.pack(">I", 0) + b"IDAT" + struct.pack(">I", zlib.crc32(b"IDAT"))


good = json.dumps(base())

# Archives that must be refused with a message.
write("no_project_json.morvane2d", [("thumbnail.png", png(2, 2))])
write("invalid_json.morvane2d", [("project.json", "{\"width\": 200,")])
write("not_utf8.morvane2d", [("project.json", b"{\"width\":200,\"name\":\"\xff\xfe\"}")])
write("nan_width.morvane2d", [("project.json", json.dumps(base(width=float("nan"))))])
write("text_width.morvane2d", [("project.json", json.dumps(base(width="wide")))])
write("missing_fps.morvane2d", [("project.json", json.dumps({k: v for k, v in base().items() if k != "fps"}))])
write("layers_not_list.morvane2d", [("project.json", json.dumps(base(layers="Ink")))])
write("layers_of_numbers.morvane2d", [("project.json", json.dumps(base(layers=[1, 2])))])
write("keys_not_object.morvane2d", [("project.json", json.dumps(base(keys=[0, 1])))])
write("key_frame_text.morvane2d", [("project.json", json.dumps(base(keys={"layer_aaaaaaaaaaaa": ["x"]})))])
write("json_bomb.morvane2d", [("project.json", good + " " * (80 * 1024 * 1024))])
with open(os.path.join(out, "truncated.morvane2d"), "wb") as f:
    whole = open(os.path.join(out, "invalid_json.morvane2d"), "rb").read()
    f.write(whole[: len(whole) // 2])
with open(os.path.join(out, "not_a_zip.morvane2d"), "wb") as f:
    f.write(b"PK\x03\x04 this is not really a zip archive")

# Nesting far beyond any description, in three places: before the keys that follow it, in a
# layer's name and in a text layer's text. A few hundred bytes each once compressed.
deep = "[" * 100000 + "]" * 100000
write("deep_nesting.morvane2d", [("project.json", '{"x":' + deep + good[1:])])
write("deep_layer_name.morvane2d", [("project.json", good.replace('"Ink"', deep))])
write("deep_text.morvane2d", [("project.json", good.replace('"name": "Ink"', '"name": "Ink", "textData": {"text": ' + deep + '}'))])
# Under the 64 MiB cap, but parsed values would take gigabytes.
write("value_bomb.morvane2d", [("project.json", good[:-1] + ', "x": [' + "[]," * (21 * 1024 * 1024) + '[]]}')])

# Archives that open, sanitised.
write("huge_numbers.morvane2d", [("project.json", json.dumps(base(
    width=10 ** 30, height=-5, fps=1e300, frameStart=-10 ** 20, frameEnd=10 ** 20, currentFrame=10 ** 20,
    audioDurationMs=-5, audioWaveform=[2, -1, "x", 0.5] * 2000)))])
write("wrong_types.morvane2d", [("project.json", json.dumps(base(
    groups="none", activeLayerId=5, activeGroupId=[1], audioPath={"a": 1}, backgroundColor=12,
    transparentBackground="yes", projectPalette="red", colorHistory={"x": 1}, cameraEnabled=0,
    cameraInterpolation=3, cameraKeys=[1], layerInterpolation=[], layerTransformKeys="x",
    groupInterpolation=1, groupTransformKeys={"g": 5}, animationLoops=[], playbackMode=None)))])
write("hostile_ids.morvane2d", [
    ("project.json", json.dumps(base(
        layers=[{"id": "../../etc", "name": "Up"}, {"id": "a/b", "name": "Slash"},
                {"id": "layer_bbbbbbbbbbbb", "name": "One"}, {"id": "layer_bbbbbbbbbbbb", "name": "Two"}],
        keys={"../../etc": [0], "a/b": [0], "layer_bbbbbbbbbbbb": [0, 3]}))),
    ("frames/0/../../etc.png", png(4, 4)),
    ("frames/3/layer_bbbbbbbbbbbb.png", png(4, 4, (0, 0, 255, 255))),
])
write("huge_png.morvane2d", [("project.json", good), ("frames/0/layer_aaaaaaaaaaaa.png", png_declaring(60000, 60000))])
write("png_bomb.morvane2d", [("project.json", good), ("frames/0/layer_aaaaaaaaaaaa.png", b"\x00" * (100 * 1024 * 1024))])

# A drawing entry whose stored bytes no longer match its checksum.
name = os.path.join(out, "bad_crc.morvane2d")
drawing = bytes(range(256)) * 64
with zipfile.ZipFile(name, "w", zipfile.ZIP_STORED) as z:
    z.writestr("project.json", good)
    z.writestr("frames/0/layer_aaaaaaaaaaaa.png", drawing)
data = bytearray(open(name, "rb").read())
at = data.find(drawing[1000:1064])
data[at + 5] ^= 0x55
open(name, "wb").write(bytes(data))
