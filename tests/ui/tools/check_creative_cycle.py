#!/usr/bin/env python3
"""check_creative_cycle.py RUN_CREATIVE_CYCLE

Makes grain pictures with ImageMagick (PNG, JPEG, BMP, TIFF, an oversize 2000 x 1500 and a
greyscale one), runs the program's two starts over them, then:
- reads the settings file Qt wrote with configparser: every one of the 38 creative/ keys is there,
  in the form of its type (true/false, a whole number, a number, text);
- reads each normalised grain copy with identify and a PNG reader on zlib: a PNG within
  512 x 512, white wherever it is not transparent, with an alpha channel that varies.
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from png_read import decode_png  # noqa: E402

BOOLEAN, INTEGER, REAL, TEXT = "boolean", "integer", "real", "text"
KEYS = {
    "pressureCurve": REAL, "pressureSmoothing": REAL, "tiltEnabled": BOOLEAN, "sizePressure": BOOLEAN,
    "opacityPressure": BOOLEAN, "minimumPressureSize": INTEGER, "minimumPressureOpacity": INTEGER,
    "brushOpacity": INTEGER, "startTaper": BOOLEAN, "endTaper": BOOLEAN, "taperLength": INTEGER,
    "pressureSensitivity": INTEGER, "recolorStampWithBrushColor": BOOLEAN, "flow": REAL, "spacing": REAL,
    "streamline": REAL, "scatter": REAL, "rotation": REAL, "followStrokeRotation": BOOLEAN, "sizeJitter": REAL,
    "opacityJitter": REAL, "tiltInfluence": REAL, "textureOverride": TEXT, "textureScale": REAL,
    "textureStrength": REAL, "textureContrast": REAL, "textureRotation": REAL, "customTexturePath": TEXT,
    "perspectiveGuides": BOOLEAN, "crossRulers": BOOLEAN, "guideMode": INTEGER, "colorDropThreshold": INTEGER,
    "colorDropGap": INTEGER, "colorDropContiguous": BOOLEAN, "colorDropReference": TEXT,
    "colorDropExpand": INTEGER, "colorDropFeather": INTEGER, "customStampPath": TEXT,
}
assert len(KEYS) == 38

PICTURES = [
    ("paper.png", ["-size", "300x200", "plasma:fractal", "-colorspace", "gray", "-contrast-stretch", "5%"]),
    ("canvas.jpg", ["-size", "320x240", "pattern:crosshatch30", "-blur", "0x0.5"]),
    ("fibres.bmp", ["-size", "256x256", "xc:white", "-fill", "black", "-draw", "line 0,0 255,255",
                    "-draw", "line 0,128 255,128", "-draw", "circle 60,60 60,80"]),
    ("chalk.tif", ["-size", "400x300", "xc:white", "+noise", "Random", "-colorspace", "gray", "-threshold", "60%"]),
    ("oversize.png", ["-size", "2000x1500", "gradient:white-black", "-fill", "white", "-draw", "rectangle 100,100 400,400"]),
    ("grey.png", ["-size", "200x150", "pattern:checkerboard", "-colorspace", "gray", "-type", "Grayscale"]),
]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check_settings(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    if not parser.has_section("creative"):
        fail(f"no [creative] section in {path}")
    stored = dict(parser.items("creative"))
    missing = sorted(set(KEYS) - set(stored))
    if missing:
        fail(f"keys never written: {missing}")
    for key, kind in KEYS.items():
        value = stored[key]
        if kind == BOOLEAN and value not in ("true", "false"):
            fail(f"{key}={value!r} is not a boolean")
        if kind == INTEGER:
            try:
                int(value)
            except ValueError:
                fail(f"{key}={value!r} is not a whole number")
        if kind == REAL:
            try:
                float(value)
            except ValueError:
                fail(f"{key}={value!r} is not a number")
    # What the two starts left: the odd stored taper stays until changed, then as sent.
    if stored["taperLength"] != "62" or stored["guideMode"] != "3":
        fail(f"taperLength={stored['taperLength']}, guideMode={stored['guideMode']}")
    if stored["textureOverride"] != "custom" or not stored["customTexturePath"].endswith("custom_grain.png"):
        fail(f"textureOverride={stored['textureOverride']}, customTexturePath={stored['customTexturePath']}")


def check_grain(path):
    described = subprocess.run(["identify", "-format", "%m %w %h %A", path], capture_output=True, text=True)
    if described.returncode != 0:
        fail(f"identify cannot read {path}: {described.stderr.strip()}")
    kind, width, height, alpha = described.stdout.split()[:4]
    if kind != "PNG" or int(width) > 512 or int(height) > 512 or alpha.lower() not in ("blend", "true"):
        fail(f"{path}: {described.stdout}")
    with open(path, "rb") as f:
        w, h, rows = decode_png(f.read())
    alphas = set()
    for row in rows:
        for i in range(0, 4 * w, 4):
            r, g, b, a = row[i:i + 4]
            alphas.add(a)
            if a and (r, g, b) != (255, 255, 255):
                fail(f"{path}: a pixel of the mask is ({r}, {g}, {b}, {a}), not white")
    if len(alphas) < 2:
        fail(f"{path}: the mask's alpha is {alphas} everywhere")
    return w, h


def main(program):
    if not shutil.which("convert") or not shutil.which("identify"):
        print("ImageMagick is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as folder:
        sources = []
        for name, recipe in PICTURES:
            target = os.path.join(folder, name)
            subprocess.run(["convert", *recipe, target], check=True, capture_output=True)
            sources.append(target)
        out = os.path.join(folder, "copies")
        os.mkdir(out)
        run = subprocess.run([program, out, *sources], capture_output=True, text=True, timeout=120)
        if run.returncode != 0 or run.stderr.count("Custom Grain"):
            fail(f"the program ended with {run.returncode}: {run.stderr}")
        check_settings(run.stdout.strip().splitlines()[-1])
        for name, _ in PICTURES:
            w, h = check_grain(os.path.join(out, os.path.splitext(name)[0] + ".png"))
            if name == "oversize.png" and (w, h) != (512, 384):
                fail(f"the oversize grain was fitted to {w} x {h}")
    print("ok: creative settings and grains")


if __name__ == "__main__":
    main(sys.argv[1])
