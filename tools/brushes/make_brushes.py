#!/usr/bin/env python3
"""Draws the brush images of the shipped brush effects.

    make_brushes.py [EFFECTS_DIR]      (default: the repository's effects/)

oilpaint/oil_dab.png: an opaque grey dab, dark where the paint lies, so the
library derives its alpha from the darkness: a rounded stroke with bristle
streaks along its length and a ragged, thinning tail.

crayon/crayon_stroke.png: a white stroke with an alpha channel of its own:
a long waxy line whose coverage breaks up on the grain of the paper.

Standard library only; the same run always writes the same pixels.
"""
import math
import os
import struct
import sys
import zlib


def hash01(*values):
    """A repeatable value in [0, 1) for integer coordinates."""
    h = 2166136261
    for v in values:
        for byte in struct.pack("<i", v):
            h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0x5BD1E995) & 0xFFFFFFFF
    h ^= h >> 15
    return h / 4294967296.0


def value_noise(x, y, cell, seed):
    """Smooth noise: a lattice of hash values every `cell` pixels, eased between."""
    gx, gy = x / cell, y / cell
    ix, iy = math.floor(gx), math.floor(gy)
    fx, fy = gx - ix, gy - iy
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a = hash01(ix, iy, seed)
    b = hash01(ix + 1, iy, seed)
    c = hash01(ix, iy + 1, seed)
    d = hash01(ix + 1, iy + 1, seed)
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy


def smoothstep(e0, e1, v):
    t = min(max((v - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def write_png(path, width, height, rows, colour_type):
    """rows: one bytes object per row (grey: 1 byte per pixel, RGBA: 4)."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(png)


def oil_dab(size=128):
    """Paint coverage in 0..1 for each pixel of a size x size dab."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            u = (x + 0.5) / size * 2 - 1  # along the stroke
            v = (y + 0.5) / size * 2 - 1  # across it
            # The stroke is full at its head (left) and thins towards the tail.
            half_width = 0.62 * (1.0 - 0.35 * smoothstep(-0.2, 1.0, u))
            edge_wobble = 0.08 * (value_noise(x, 0, 11, 3) - 0.5)
            across = abs(v) / max(half_width + edge_wobble, 1e-3)
            along = abs(u) / (0.92 + 0.06 * (value_noise(0, y, 9, 4) - 0.5))
            body = (1 - smoothstep(0.78, 1.0, across)) * (1 - smoothstep(0.8, 1.0, along))
            # Bristles: streaks along the stroke, each with its own load of paint.
            bristle = value_noise(x * 0.15, y, 2.2, 5)
            streak = 0.55 + 0.45 * smoothstep(0.15, 0.75, bristle)
            # Dry-brush gaps towards the tail.
            dry = smoothstep(0.35, 1.0, u) * smoothstep(0.55, 0.8, value_noise(x, y, 3.0, 6))
            coverage = max(0.0, min(1.0, body * streak * (1 - 0.8 * dry)))
            row.append(round(255 * (1 - coverage)))  # dark paint on white
        rows.append(bytes(row))
    return size, size, rows


def crayon_stroke(width=160, height=48):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            u = (x + 0.5) / width * 2 - 1
            v = (y + 0.5) / height * 2 - 1
            # A slightly bowed line with rounded, tapering ends.
            centre = 0.12 * (u * u - 0.3)
            half_width = 0.72 * math.sqrt(max(0.0, 1 - u ** 8))
            across = abs(v - centre) / max(half_width, 1e-3)
            shape = 1 - smoothstep(0.7, 1.0, across)
            # Wax catches on the tops of the paper grain and skips the hollows,
            # in fine streaks along the stroke.
            grain = 0.6 * value_noise(x, y, 1.6, 7) + 0.4 * value_noise(x * 0.25, y, 1.2, 8)
            wax = smoothstep(0.28, 0.62, grain)
            coverage = shape * (0.25 + 0.75 * wax)
            row += bytes((255, 255, 255, round(255 * max(0.0, min(1.0, coverage)))))
        rows.append(bytes(row))
    return width, height, rows


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "effects")
    w, h, rows = oil_dab()
    write_png(os.path.join(root, "oilpaint", "oil_dab.png"), w, h, rows, 0)
    w, h, rows = crayon_stroke()
    write_png(os.path.join(root, "crayon", "crayon_stroke.png"), w, h, rows, 6)


if __name__ == "__main__":
    main()
