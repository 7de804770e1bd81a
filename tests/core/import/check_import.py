#!/usr/bin/env python3
"""check_import.py ARCHIVE EXPECTATIONS.json

Reads the drawings out of a saved project archive with the standard library alone (zipfile, and
the zlib PNG reader in tests/support) and compares each with ffmpeg's own decode of the picture or
movie frame it came from, fitted into the project size by the same filter. EXPECTATIONS holds:
  "ffmpeg", "width", "height", "layer",
  "frames": [{"frame": F, "source": PATH, "index": I (movie frame, optional), "min_psnr": DB}],
  "absent": [F, ...]   frames that must hold no drawing of the layer,
  "audio": PATH or "" or null (null: not checked; "" : no link; "*.wav": a WAV link).
PSNR is taken over straight RGBA, fully transparent pixels compared as transparent black.
"""
import json
import math
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from png_read import decode_png  # noqa: E402


def fit_filter(width, height):
    return (f"scale={width}:{height}:force_original_aspect_ratio=decrease:"
            "flags=lanczos+accurate_rnd+full_chroma_int+full_chroma_inp,"
            f"pad={width}:{height}:(ow-iw)/2:(oh-ih)/2:color=0x00000000,setsar=1,format=rgba")


def reference(ffmpeg, source, index, fps, width, height):
    graph = fit_filter(width, height)
    command = [ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-i", source]
    if index is not None:
        graph = f"fps={fps}," + graph
        command += ["-vf", graph + f",select=eq(n\\,{index})", "-frames:v", "1"]
    else:
        command += ["-vf", graph, "-frames:v", "1"]
    command += ["-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"]
    pixels = subprocess.run(command, check=True, capture_output=True).stdout
    if len(pixels) != width * height * 4:
        raise SystemExit(f"ffmpeg gave {len(pixels)} bytes for {source} frame {index}")
    return pixels


def normalized(pixels):
    out = bytearray(pixels)
    for i in range(3, len(out), 4):
        if out[i] == 0:
            out[i - 3:i] = b"\0\0\0"
    return out


def psnr(a, b):
    a, b = normalized(a), normalized(b)
    error = sum((x - y) * (x - y) for x, y in zip(a, b))
    if error == 0:
        return math.inf
    return 10 * math.log10(255 * 255 * len(a) / error)


def main(archive_path, expectations_path):
    with open(expectations_path, encoding="utf-8") as f:
        expect = json.load(f)
    width, height, layer = expect["width"], expect["height"], expect["layer"]
    with zipfile.ZipFile(archive_path) as archive:
        names = set(archive.namelist())
        project = json.loads(archive.read("project.json"))
        fps = project.get("fps", 24)
        for item in expect["frames"]:
            entry = f"frames/{item['frame']}/{layer}.png"
            if entry not in names:
                raise SystemExit(f"no drawing at frame {item['frame']}")
            w, h, rows = decode_png(archive.read(entry))
            if (w, h) != (width, height):
                raise SystemExit(f"frame {item['frame']} is {w} x {h}")
            stored = b"".join(rows)
            wanted = reference(expect["ffmpeg"], item["source"], item.get("index"), fps, width, height)
            value = psnr(stored, wanted)
            if value < item["min_psnr"]:
                raise SystemExit(f"frame {item['frame']}: PSNR {value:.1f} dB against {item['source']} "
                                 f"(index {item.get('index')}), below {item['min_psnr']}")
        for frame in expect.get("absent", []):
            if f"frames/{frame}/{layer}.png" in names:
                raise SystemExit(f"frame {frame} holds a drawing")
    audio = expect.get("audio")
    if audio is not None:
        linked = project.get("audioPath", "")
        if audio == "*.wav":
            if not linked.lower().endswith(".wav") or not os.path.isfile(linked):
                raise SystemExit(f"the sound link is {linked!r}, not an existing WAV file")
        elif linked != audio:
            raise SystemExit(f"the sound link is {linked!r}, expected {audio!r}")
    print(f"ok: {len(expect['frames'])} drawings match their sources")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
