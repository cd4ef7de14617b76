#!/usr/bin/env python3
"""Writes resources/NuclearPalettes.rgba: the 28 colour maps of emission and
fused images, 256 RGBA entries each (alpha 255), rows in the order of the
Palette enumeration. The ramps are our own, defined below as colour stops
(position 0..1, red, green, blue 0..255) with linear interpolation, or as
formulas. Run once; the output is committed.

    python3 scripts/generate-palettes.py [output]
"""

import colorsys
import os
import sys

ENTRIES = 256


def clamp(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def stops(points):
    """A ramp through colour stops, linear between neighbouring stops."""
    def colour(t):
        for (p0, *c0), (p1, *c1) in zip(points, points[1:]):
            if t <= p1:
                f = 0.0 if p1 == p0 else (t - p0) / (p1 - p0)
                return [(a + (b - a) * f) / 255.0 for a, b in zip(c0, c1)]
        return [c / 255.0 for c in points[-1][1:]]
    return colour


def channels(red, green, blue):
    """A ramp made of one formula per channel, each giving 0..1."""
    return lambda t: [clamp(red(t)), clamp(green(t)), clamp(blue(t))]


def hue_sweep(start, end, saturation=1.0, value=lambda t: 1.0):
    """Hue from start to end degrees, with a value ramp over t."""
    def colour(t):
        hue = (start + (end - start) * t) % 360.0
        return list(colorsys.hsv_to_rgb(hue / 360.0, saturation, clamp(value(t))))
    return colour


PALETTES = [
    ("BW", channels(lambda t: t, lambda t: t, lambda t: t)),
    ("BWInverse", channels(lambda t: 1 - t, lambda t: 1 - t, lambda t: 1 - t)),
    ("BlackBody", stops([(0, 0, 0, 0), (0.3, 150, 20, 0), (0.55, 235, 100, 10),
                         (0.8, 255, 210, 80), (1, 255, 255, 245)])),
    ("Cardiac", stops([(0, 0, 0, 0), (0.2, 30, 40, 190), (0.4, 20, 170, 90),
                       (0.6, 230, 220, 40), (0.8, 230, 40, 30), (1, 255, 255, 255)])),
    ("Flow", stops([(0, 10, 20, 110), (0.25, 40, 110, 240), (0.45, 140, 230, 250),
                    (0.5, 245, 245, 245), (0.55, 250, 230, 130), (0.75, 245, 120, 30),
                    (1, 150, 10, 10)])),
    ("French", stops([(0, 0, 0, 0), (0.2, 20, 20, 120), (0.4, 170, 30, 150),
                      (0.6, 230, 40, 50), (0.8, 250, 190, 40), (1, 255, 255, 255)])),
    ("GEcolor", stops([(0, 0, 0, 0), (0.15, 60, 0, 140), (0.3, 0, 90, 200), (0.45, 0, 170, 150),
                       (0.6, 60, 200, 40), (0.75, 240, 230, 0), (0.9, 250, 120, 0),
                       (1, 255, 255, 255)])),
    ("GrayRainbow", stops([(0, 0, 0, 0), (0.3, 120, 120, 120), (0.31, 60, 0, 160),
                           (0.45, 0, 60, 255), (0.6, 0, 200, 80), (0.75, 250, 240, 0),
                           (0.9, 250, 30, 0), (1, 255, 255, 255)])),
    ("HotGreen", stops([(0, 0, 0, 0), (0.35, 0, 110, 20), (0.6, 40, 220, 40),
                        (0.85, 200, 255, 90), (1, 255, 255, 255)])),
    ("HotIron", channels(lambda t: 3 * t, lambda t: 3 * t - 1, lambda t: 3 * t - 2)),
    ("HotMetal", channels(lambda t: 1.5 * t, lambda t: 2 * t - 0.5, lambda t: 4 * t - 3)),
    ("Hue1", hue_sweep(240, 0, value=lambda t: 5 * t)),
    ("Hue2", hue_sweep(0, 330, saturation=0.9, value=lambda t: 0.25 + 0.75 * t)),
    ("Jet", channels(lambda t: min(4 * t - 1.5, 4.5 - 4 * t),
                     lambda t: min(4 * t - 0.5, 3.5 - 4 * t),
                     lambda t: min(4 * t + 0.5, 2.5 - 4 * t))),
    ("NIH", stops([(0, 0, 0, 0), (0.15, 90, 0, 130), (0.3, 0, 0, 230), (0.5, 0, 200, 60),
                   (0.7, 240, 240, 0), (0.85, 250, 110, 0), (1, 255, 0, 0)])),
    ("PET", stops([(0, 0, 0, 0), (0.2, 0, 30, 130), (0.4, 120, 20, 160), (0.6, 220, 30, 60),
                   (0.8, 250, 160, 20), (1, 255, 255, 200)])),
    ("Perfusion", stops([(0, 0, 0, 0), (0.15, 0, 0, 170), (0.35, 0, 190, 220),
                         (0.55, 0, 210, 0), (0.75, 255, 220, 0), (0.9, 240, 0, 0),
                         (1, 255, 0, 220)])),
    ("Rainbow", hue_sweep(280, 0)),
    ("Rainbow2", stops([(0, 0, 0, 0), (0.12, 110, 0, 170), (0.3, 0, 0, 255), (0.45, 0, 220, 255),
                        (0.6, 0, 220, 0), (0.75, 255, 255, 0), (0.9, 255, 0, 0),
                        (1, 255, 255, 255)])),
    ("Rainbow3", hue_sweep(240, 0, saturation=0.85, value=lambda t: 0.6 + 0.4 * t)),
    ("Ratio", stops([(0, 20, 40, 160), (0.5, 255, 255, 255), (1, 170, 20, 20)])),
    ("Rred", channels(lambda t: 1.25 * t, lambda t: 5 * t - 4, lambda t: 5 * t - 4)),
    ("Spectrum", hue_sweep(300, 0, saturation=0.95, value=lambda t: 0.15 + 2 * t)),
    ("Stern", stops([(0, 0, 0, 0), (0.08, 230, 0, 80), (0.2, 40, 0, 200), (0.4, 0, 180, 230),
                     (0.6, 60, 230, 60), (0.8, 250, 230, 50), (1, 255, 255, 255)])),
    ("UCLA", stops([(0, 0, 0, 0), (0.2, 80, 0, 100), (0.35, 30, 40, 220), (0.5, 0, 190, 190),
                    (0.65, 30, 210, 30), (0.8, 255, 200, 0), (0.92, 255, 40, 0),
                    (1, 255, 255, 255)])),
    ("VRBones", stops([(0, 0, 0, 0), (0.4, 110, 70, 40), (0.7, 215, 190, 150),
                       (1, 255, 250, 235)])),
    ("VRMusclesBones", stops([(0, 0, 0, 0), (0.3, 120, 20, 20), (0.55, 210, 80, 70),
                              (0.75, 225, 190, 150), (1, 255, 252, 240)])),
    ("VRRedVessels", stops([(0, 0, 0, 0), (0.35, 110, 0, 0), (0.65, 235, 20, 20),
                            (0.85, 255, 150, 140), (1, 255, 240, 240)])),
]


def byte(x):
    return int(clamp(x) * 255.0 + 0.5)


def table():
    data = bytearray()
    for _, colour in PALETTES:
        for i in range(ENTRIES):
            red, green, blue = colour(i / (ENTRIES - 1))
            data += bytes([byte(red), byte(green), byte(blue), 255])
    return bytes(data)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "NuclearPalettes.rgba")
    data = table()
    assert len(PALETTES) == 28 and len(data) == 28 * 256 * 4
    rows = [data[k * 1024:(k + 1) * 1024] for k in range(28)]
    assert len(set(rows)) == 28, "two colour maps are equal"
    with open(output, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
