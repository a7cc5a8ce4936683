#!/usr/bin/env python3
"""Writes the bundled sample: a short 4:2:0 YUV4MPEG2 clip with moving,
face-like shapes over a soft background, its faces file in JSON Lines, and
the same clip as an MP4 (H.264) with a tone as its sound track, made with
the ffmpeg program.

Everything is drawn here from arithmetic alone, so the clip is the same on
every machine and no footage from anywhere else is involved.

    make_sample.py OUT_DIR [--frames N]
        ->  OUT_DIR/sample.y4m, OUT_DIR/sample.mp4, OUT_DIR/sample_faces.jsonl
"""
import argparse
import json
import math
import os
import subprocess

WIDTH, HEIGHT, RATE = 640, 360, 24

# Skin, eye and mouth colours as (Y, U, V), studio range.
SKIN = (170, 110, 150)
EYE = (40, 128, 128)
MOUTH = (90, 115, 170)


class Face:
    """An oval head with two eyes and a mouth, gliding along a Lissajous path."""

    def __init__(self, cx, cy, ax, ay, rx, ry, phase):
        self.cx, self.cy, self.ax, self.ay = cx, cy, ax, ay
        self.rx, self.ry, self.phase = rx, ry, phase

    def centre(self, t):
        angle = 2 * math.pi * t + self.phase
        return (self.cx + self.ax * math.sin(angle), self.cy + self.ay * math.sin(2 * angle))

    def box(self, t):
        x, y = self.centre(t)
        return [round(x - self.rx, 1), round(y - self.ry, 1), 2 * self.rx, 2 * self.ry]


FACES = [
    Face(200, 170, 110, 40, 52, 66, 0.0),
    Face(450, 190, 90, 50, 44, 56, 2.1),
]


def background(y_plane, u_plane, v_plane, frame):
    """A slowly drifting diagonal ramp with a faint vertical grid."""
    for y in range(HEIGHT):
        row = bytes(
            40 + ((x + y + 2 * frame) % 160) // 2 + (12 if x % 64 == 0 else 0) for x in range(WIDTH)
        )
        y_plane[y * WIDTH:(y + 1) * WIDTH] = row
    cw, ch = WIDTH // 2, HEIGHT // 2
    for y in range(ch):
        u_plane[y * cw:(y + 1) * cw] = bytes(120 + (y * 16) // ch for _ in range(cw))
        v_plane[y * cw:(y + 1) * cw] = bytes(124 + (x * 12) // cw for x in range(cw))


def ellipse(planes, cx, cy, rx, ry, colour):
    """Fills an ellipse in luma and, at half resolution, in both chroma planes."""
    y_plane, u_plane, v_plane = planes
    for y in range(max(0, int(cy - ry)), min(HEIGHT, int(cy + ry) + 1)):
        d = 1 - ((y - cy) / ry) ** 2
        if d <= 0:
            continue
        half = rx * math.sqrt(d)
        x0, x1 = max(0, int(cx - half)), min(WIDTH, int(cx + half) + 1)
        if x1 > x0:
            y_plane[y * WIDTH + x0:y * WIDTH + x1] = bytes([colour[0]]) * (x1 - x0)
        if y % 2 == 0 and x1 > x0:
            cw, c0, c1 = WIDTH // 2, x0 // 2, (x1 + 1) // 2
            u_plane[(y // 2) * cw + c0:(y // 2) * cw + c1] = bytes([colour[1]]) * (c1 - c0)
            v_plane[(y // 2) * cw + c0:(y // 2) * cw + c1] = bytes([colour[2]]) * (c1 - c0)


def draw_face(planes, face, t):
    x, y = face.centre(t)
    ellipse(planes, x, y, face.rx, face.ry, SKIN)
    for side in (-1, 1):
        ellipse(planes, x + side * face.rx * 0.38, y - face.ry * 0.2, face.rx * 0.14, face.ry * 0.09, EYE)
    ellipse(planes, x, y + face.ry * 0.45, face.rx * 0.35, face.ry * 0.08, MOUTH)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--frames", type=int, default=48)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    video_path = os.path.join(args.out_dir, "sample.y4m")
    faces_path = os.path.join(args.out_dir, "sample_faces.jsonl")

    luma, chroma = WIDTH * HEIGHT, (WIDTH // 2) * (HEIGHT // 2)
    with open(video_path, "wb") as video, open(faces_path, "w", encoding="utf-8") as faces:
        video.write(f"YUV4MPEG2 W{WIDTH} H{HEIGHT} F{RATE}:1 Ip A1:1 C420jpeg XFACEMOSAIC=sample\n".encode())
        for frame in range(args.frames):
            t = frame / args.frames
            planes = (bytearray(luma), bytearray(chroma), bytearray(chroma))
            background(*planes, frame)
            for face in FACES:
                draw_face(planes, face, t)
            video.write(b"FRAME\n")
            for plane in planes:
                video.write(plane)
            faces.write(json.dumps({"frame": frame, "faces": [f.box(t) for f in FACES]}) + "\n")
    mp4_path = os.path.join(args.out_dir, "sample.mp4")
    write_mp4(video_path, mp4_path, args.frames / RATE)
    print(f"wrote {video_path} and {mp4_path} ({args.frames} frames, {WIDTH}x{HEIGHT}) and {faces_path}")


def write_mp4(y4m_path, mp4_path, seconds):
    """The clip as a phone would hand it over: H.264 video and AAC sound."""
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", y4m_path,
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
         "-c:v", "libx264", "-crf", "16", "-preset", "medium", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-b:a", "96k", "-shortest",
         "-metadata", "title=facemosaic sample", "-metadata:s:a:0", "language=eng", mp4_path],
        check=True)


if __name__ == "__main__":
    main()
