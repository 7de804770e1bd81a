"""Reads the camera track of a saved project: check_camera_track.py ARCHIVE

The archive is a zip holding project.json; its camera track must hold the key set on frame 0 at
rest and the key set on frame 12 panned 120 px to the right, and the camera must be on."""
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    project = json.loads(archive.read("project.json"))
keys = project["cameraKeys"]
if not project.get("cameraEnabled", True):
    sys.exit("the camera was saved switched off")
if sorted(keys, key=int) != ["0", "12"]:
    sys.exit(f"the camera track holds frames {sorted(keys, key=int)}, not 0 and 12")
if abs(float(keys["0"]["panX"])) > 1e-9 or abs(float(keys["12"]["panX"]) - 120.0) > 1e-9:
    sys.exit(f"the camera keys pan by {keys['0']['panX']} and {keys['12']['panX']}, not 0 and 120")
print("camera keys:", json.dumps(keys, sort_keys=True))
