#!/usr/bin/env python3
"""check_colour_state.py WRITER_PROGRAM

Runs the program in a fresh folder: it sets colours through the workspace, saves the project and
copies the settings file there, and prints the colours it picked. Reads both files back on their
own: project.json from the archive with zipfile and json (the palette Build Palette made of the
three flat colours, the newest 24 of the picked colours newest first, the ghost tints, the layer's
colour adjustments under their camelCase keys), and the settings with configparser (the colour
hotkeys in Qt's portable text, an empty value for the cleared one, the secondary colour).
"""
import configparser
import json
import re
import subprocess
import sys
import tempfile
import zipfile

ARGB = re.compile(r"^#[0-9A-F]{8}$")
ADJUSTMENT_KEYS = ["enabled", "blackPoint", "whitePoint", "gamma", "exposure", "brightness", "contrast",
                   "hueShift", "saturation", "vibrance", "temperature", "tint", "grayscale", "invert"]


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def argb(r, g, b, a=255):
    return "#%02X%02X%02X%02X" % (a, r, g, b)


def main():
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([sys.argv[1], folder], capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            fail("the writer ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
        picked, paths = [], {}
        for line in run.stdout.splitlines():
            word, _, rest = line.partition(" ")
            if word == "picked":
                picked.append(rest)
            elif word in ("archive", "settings"):
                paths[word] = rest

        with zipfile.ZipFile(paths["archive"]) as archive:
            project = json.loads(archive.read("project.json").decode("utf-8"))

        palette = project["projectPalette"]
        if not 1 <= len(palette) <= 32 or not all(ARGB.match(c) for c in palette):
            fail("palette not up to 32 upper-case #AARRGGBB texts: %r" % palette)
        bands = {argb(200, 30, 40), argb(20, 160, 60), argb(30, 40, 210)}
        if set(palette) != bands:
            fail("palette %r is not the three flat colours %r" % (palette, sorted(bands)))

        history = project["colorHistory"]
        if not all(ARGB.match(c) for c in history):
            fail("history entries not upper-case #AARRGGBB: %r" % history)
        expected = [c.upper() for c in reversed(picked)][:24]
        if history != expected:
            fail("history %r, expected the newest 24 picked, newest first: %r" % (history, expected))
        if history[0][:3] != "#80":
            fail("the last colour's alpha is lost: %s" % history[0])

        if (project["onionPreColor"], project["onionPostColor"]) != ("#102030", "#A0B0C0"):
            fail("ghost tints %s, %s" % (project["onionPreColor"], project["onionPostColor"]))

        layer = next(l for l in project["layers"] if l["id"] == project["activeLayerId"])
        adjustments = layer["colorAdjustments"]
        if list(adjustments) != ADJUSTMENT_KEYS:
            fail("adjustment keys %r" % list(adjustments))
        want = {"blackPoint": 12, "whitePoint": 240, "gamma": 1.25, "hueShift": -30, "tint": 0.5, "invert": True,
                "enabled": True, "exposure": 0, "saturation": 0, "grayscale": False}
        for key, value in want.items():
            if adjustments[key] != value:
                fail("%s is %r, expected %r" % (key, adjustments[key], value))
        switches = ("enabled", "grayscale", "invert")
        for key in ADJUSTMENT_KEYS:
            number = isinstance(adjustments[key], (int, float)) and not isinstance(adjustments[key], bool)
            if (key in switches and not isinstance(adjustments[key], bool)) or (key not in switches and not number):
                fail("%s is not a JSON %s: %r" % (key, "boolean" if key in switches else "number", adjustments[key]))

        settings = configparser.ConfigParser(interpolation=None, strict=True)
        settings.optionxform = str
        settings.read(paths["settings"], encoding="utf-8")
        hotkeys = settings["colourHotkeys"]
        if hotkeys.get("auto_enhance") != "Ctrl+Alt+F":
            fail("auto_enhance hotkey %r" % hotkeys.get("auto_enhance"))
        if "invert" not in hotkeys or hotkeys["invert"] != "":
            fail("the cleared invert hotkey is not stored empty: %r" % hotkeys.get("invert"))
        if settings["General"].get("secondaryColor") != "#78123456":
            fail("secondaryColor %r" % settings["General"].get("secondaryColor"))
    print("ok")


main()
