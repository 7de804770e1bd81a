#!/usr/bin/env python3
"""check_saved_layers.py SAVE_PROGRAM

Runs the program, which edits layers and a group through the layer commands and saves the
project, and reads the archive's project.json with Python's own zip and JSON readers: the group
keeps its bracketed name, is hidden and collapsed; the renamed layer is named "[WIP] Hero", in the
group, with blend mode Screen and opacity 0.4; the text layer's style holds the new size and
alignment.
"""
import json
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "edits.morvane2d")
        subprocess.run([sys.argv[1], path], check=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        with zipfile.ZipFile(path) as archive:
            project = json.loads(archive.read("project.json").decode("utf-8"))
    groups = project["groups"]
    assert len(groups) == 1, groups
    group = groups[0]
    assert group["name"] == "Group [A]", group
    assert group["collapsed"] is True and group["visible"] is False, group
    layers = {layer["name"]: layer for layer in project["layers"]}
    assert set(layers) == {"[WIP] Hero", "Text 1"}, list(layers)
    hero = layers["[WIP] Hero"]
    assert hero["groupId"] == group["id"], hero
    assert hero["blendMode"] == "Screen" and abs(hero["opacity"] - 0.4) < 1e-12, hero
    assert hero["visible"] is True, hero
    style = layers["Text 1"]["textData"]
    assert style["fontSize"] == 40 and style["alignment"] == "Center", style
    assert layers["Text 1"]["groupId"] == "", layers["Text 1"]
    print("saved layer edits read back")


if __name__ == "__main__":
    main()
