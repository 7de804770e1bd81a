#!/usr/bin/env python3
"""check_colour_values.py DUMP_PROGRAM

Runs the program, which prints the wheel's presses and cached pixels, the studio's and the colour
panel's channel sliders, the harmonies and the mixer's blend, and checks each against a
computation of its own on Python's colorsys (the blend in plain arithmetic). Fractions must agree
to 1e-9; 8-bit channels may differ by one step, since Qt keeps colours in 16 bits and rounds
twice on the way to 8; a slider value must be the rounding of the colorsys fraction moved by no
more than Qt's own step (1/36000 of a turn of hue, 1/65535 of saturation or value).
"""
import colorsys
import math
import subprocess
import sys


def hex_channels(text):
    return [int(text[i:i + 2], 16) for i in (1, 3, 5, 7)]


def hsv_hex(h, s, v, a=1.0):
    r, g, b = colorsys.hsv_to_rgb(h, s, v)
    return [round(a * 255), round(r * 255), round(g * 255), round(b * 255)]


def near(text, want, step=1):
    return all(abs(x - y) <= step for x, y in zip(hex_channels(text), want))


def clamp(x):
    return min(max(x, 0.0), 1.0)


def wheel_geometry(w, h):
    side = max(48, min(w, h) - 10)
    outer = side / 2
    ring = max(14, 0.095 * side)
    inner = outer - ring - max(5, 0.025 * side)
    return outer, ring, inner / math.sqrt(2), (w / 2, h / 2)


def expected_press(x, y):
    outer, ring, d, (cx, cy) = wheel_geometry(240, 240)
    dx, dy = x - cx, y - cy
    dist = math.hypot(dx, dy)
    hue, sat, val = 0.58, 0.7, 0.82
    if outer - ring - 4 <= dist <= outer + 4:
        return 1, math.atan2(-dy, dx) / (2 * math.pi) % 1.0, sat, val
    total = abs(dx) + abs(dy)
    if total <= d + 3:
        if total > d:
            dx, dy = dx * d / total, dy * d / total
        return 2, hue, clamp((dx + dy) / (2 * d) + 0.5), clamp((dx - dy) / (2 * d) + 0.5)
    return 0, hue, sat, val


def ring_pixel(x, y, n=230, outer=115, width=21.85):
    c = (n - 1) / 2
    dx, dy = x - c, c - y
    if not (outer - width) <= math.hypot(dx, dy) <= outer:
        return None
    return hsv_hex(math.atan2(dy, dx) / (2 * math.pi) % 1.0, 1, 1)


def diamond_pixel(hue, x, y, m=124):
    k = m / 2
    dx, dy = x - k + 0.5, y - k + 0.5
    if abs(dx) + abs(dy) > k:
        return None
    return hsv_hex(hue, clamp((dx + dy) / (2 * k) + 0.5), clamp((dx - dy) / (2 * k) + 0.5))


def rounds_to(slider, exact, scale, step):
    """Whether `slider` is the value half-even rounding gives for some fraction within `step` of
    `exact`, scaled."""
    return any(round(f * scale) == slider for f in (exact - step, exact, exact + step)) \
        or abs(slider - exact * scale) <= 0.5 + step * scale


def hsv_of(text):
    a, r, g, b = (c / 255 for c in hex_channels(text))
    return colorsys.rgb_to_hsv(r, g, b), a


def check_studio(f):
    (h, s, v), _ = hsv_of(f[0])
    values = [int(x) for x in f[1:]]
    a, r, g, b = hex_channels(f[0])
    return rounds_to(values[0], h, 359, 1 / 36000) and rounds_to(values[1], s, 100, 1 / 65535) \
        and rounds_to(values[2], v, 100, 1 / 65535) and values[3:] == [r, g, b, a]


def check_panel(f):
    (h, s, v), a = hsv_of(f[0])
    values = [int(x) for x in f[1:]]
    return rounds_to(values[0], h, 359, 1 / 36000) and all(
        rounds_to(x, exact, 100, 1 / 65535) for x, exact in zip(values[1:], (s, v, a)))


HARMONY_HUES = {"Complementary": (0, 1 / 2), "Analogous": (-1 / 12, 0, 1 / 12), "Triadic": (0, 1 / 3, 2 / 3),
                "Split_Complementary": (0, 5 / 12, 7 / 12)}


def harmony(name, text):
    (h, s, v), a = hsv_of(text)
    if name == "Monochrome":
        return [hsv_hex(h, s, value, a) for value in (0.28, 0.5, 0.72, 0.94)]
    return [hsv_hex((h + offset) % 1.0, s, v, a) for offset in HARMONY_HUES[name]]


def main(program):
    lines = subprocess.run([program], check=True, capture_output=True, text=True,
                           env={"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin"}).stdout.splitlines()
    failures, counts = [], {}
    for line in lines:
        kind, *f = line.split(" ")
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "press":
            x, y = float(f[0]), float(f[1])
            zone, hue, sat, val = int(f[2]), float(f[3]), float(f[4]), float(f[5])
            want = expected_press(x, y)
            if zone != want[0] or any(abs(a - b) > 1e-9 for a, b in zip((hue, sat, val), want[1:])):
                failures.append(f"{line}: expected zone {want[0]}, hsv {want[1:]}")
            elif not near(f[6], hsv_hex(*want[1:])):
                failures.append(f"{line}: expected colour {hsv_hex(*want[1:])}")
        elif kind == "ring":
            want = ring_pixel(int(f[0]), int(f[1]))
            if (want is None and hex_channels(f[2])[0] != 0) or (want is not None and not near(f[2], want)):
                failures.append(f"{line}: expected {want}")
        elif kind == "diamond":
            want = diamond_pixel(float(f[0]), int(f[1]), int(f[2]))
            if (want is None and hex_channels(f[3])[0] != 0) or (want is not None and not near(f[3], want)):
                failures.append(f"{line}: expected {want}")
        elif kind == "studio":
            if not check_studio(f):
                failures.append(f"{line}: colorsys gives {hsv_of(f[0])}")
        elif kind == "panel":
            if not check_panel(f):
                failures.append(f"{line}: colorsys gives {hsv_of(f[0])}")
        elif kind == "mix":
            t = int(f[2]) / 100
            want = [round((p / 255 * (1 - t) + s / 255 * t) * 255)
                    for p, s in zip(hex_channels(f[0]), hex_channels(f[1]))]
            if not near(f[3], want):
                failures.append(f"{line}: expected {want}")
        elif kind == "hsvrule":
            hue, sat, val, alpha = (int(x) for x in f[:4])
            want = hsv_hex(hue / 359, sat / 100, val / 100, alpha / 255)
            if not near(f[4], want):
                failures.append(f"{line}: expected {want}")
        elif kind == "harmony":
            want = harmony(f[0], f[1])
            if len(want) != len(f) - 2 or not all(near(t, w) for t, w in zip(f[2:], want)):
                failures.append(f"{line}: expected {want}")
    zones = {line.split(" ")[3] for line in lines if line.startswith("press")}
    if counts.get("press", 0) < 1000 or counts.get("ring", 0) < 5000 or counts.get("diamond", 0) < 2000 \
            or counts.get("studio", 0) < 200 or counts.get("hsvrule", 0) != 360 or counts.get("harmony", 0) < 1000 \
            or counts.get("panel", 0) < 200 or counts.get("mix", 0) < 400 \
            or zones != {"0", "1", "2"}:
        failures.append(f"too little printed: {counts}, zones {zones}")
    if failures:
        raise SystemExit("\n".join(failures[:20]) + f"\n{len(failures)} failures")
    print("ok: " + ", ".join(f"{n} {k}" for k, n in sorted(counts.items())) + " as computed with colorsys")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
