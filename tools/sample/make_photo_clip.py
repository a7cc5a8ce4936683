#!/usr/bin/env python3
"""Makes a clip with real faces and knows where every face is in every frame.

Three freely licensed photographs (scripts/fetch-photos.sh places them) move
and zoom over a plain background, with a tone as the sound: the astronaut
enters from the left, crosses the frame shrinking and leaves on the right;
the cameraman appears and disappears at once; Grace Hopper slides in from
the right. The ffmpeg program draws the frames; the same motion, computed
here, gives each face's rectangle per frame, written as JSON Lines:

    {"frame": 12, "faces": [[x, y, w, h], ...], "visible": [0.8, ...]}

where "visible" is the share of each face inside the frame.

    make_photo_clip.py PHOTOS_DIR OUT.mp4 TRUTH.jsonl [--size WxH] [--fps N] [--seconds S]
"""
import argparse
import json
import math
import subprocess
import sys

# Each photograph: its size, the face as a person marks it (brow to chin),
# when it shows, and its place and width (pixels of a 640-wide frame) over time.
PHOTOS = [
    {
        "file": "astronaut.png", "size": (512, 512), "face": (180, 80, 270, 180),
        "start": 0.0, "end": None,
        "width": lambda t: 240 - 12 * t,
        "x": lambda t: -150 + 115 * t,
        "y": lambda t: 20,
    },
    {
        "file": "camera.png", "size": (512, 512), "face": (190, 125, 250, 200),
        "start": 0.5, "end": 3.5,
        "width": lambda t: 200,
        "x": lambda t: 420,
        "y": lambda t: 150,
    },
    {
        "file": "grace_hopper.jpg", "size": (512, 600), "face": (185, 150, 360, 330),
        "start": 4.0, "end": None,
        "width": lambda t: 210,
        "x": lambda t: 640 - 100 * (t - 4.0),
        "y": lambda t: 100,
    },
]


def even(v):
    return int(v // 2) * 2


def expression(function, scale):
    """The motion as an ffmpeg expression of t; the functions above are linear."""
    a = function(0.0) * scale
    b = (function(1.0) - function(0.0)) * scale
    return f"({a:.6f}+({b:.6f})*t)"


def faces_at(t, width, height, scale):
    faces, visible = [], []
    for photo in PHOTOS:
        if t < photo["start"] or (photo["end"] is not None and t >= photo["end"]):
            continue
        pw, ph = photo["size"]
        w = even(photo["width"](t) * scale)
        k = w / pw
        x, y = math.trunc(photo["x"](t) * scale), math.trunc(photo["y"](t) * scale)
        fx0, fy0, fx1, fy1 = photo["face"]
        box = [x + fx0 * k, y + fy0 * k, (fx1 - fx0) * k, (fy1 - fy0) * k]
        inside_w = max(0.0, min(box[0] + box[2], width) - max(box[0], 0.0))
        inside_h = max(0.0, min(box[1] + box[3], height) - max(box[1], 0.0))
        share = inside_w * inside_h / (box[2] * box[3])
        if share > 0:
            faces.append([round(v, 2) for v in box])
            visible.append(round(share, 3))
    return faces, visible


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("photos")
    parser.add_argument("out")
    parser.add_argument("truth")
    parser.add_argument("--size", default="640x360")
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--seconds", type=float, default=8.0)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    scale = width / 640.0
    frames = int(round(args.seconds * args.fps))

    inputs = ["-f", "lavfi", "-i", f"color=c=0x3c5064:s={width}x{height}:r={args.fps}",
              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
    graph, last = [], "0:v"
    for n, photo in enumerate(PHOTOS):
        inputs += ["-loop", "1", "-framerate", str(args.fps), "-i", f"{args.photos}/{photo['file']}"]
        label = f"p{n}"
        graph.append(f"[{n + 2}:v]scale=w='trunc({expression(photo['width'], scale)}/2)*2':h=-2:eval=frame[{label}]")
        end = photo["end"] if photo["end"] is not None else args.seconds + 1
        graph.append(f"[{last}][{label}]overlay=x='trunc({expression(photo['x'], scale)})':"
                     f"y='trunc({expression(photo['y'], scale)})':eval=frame:"
                     f"enable='between(t,{photo['start']},{end - 1e-6})'[o{n}]")
        last = f"o{n}"
    graph.append(f"[{last}]format=yuv420p[v]")
    command = ["ffmpeg", "-nostdin", "-v", "error", "-y", *inputs, "-filter_complex", ";".join(graph),
               "-map", "[v]", "-map", "1:a", "-frames:v", str(frames), "-t", str(args.seconds),
               "-c:v", "libx264", "-crf", "20", "-preset", "veryfast", "-c:a", "aac", "-b:a", "96k",
               "-movflags", "+faststart", args.out]
    subprocess.run(command, check=True)

    with open(args.truth, "w") as out:
        for n in range(frames):
            faces, visible = faces_at(n / args.fps, width, height, scale)
            if faces:
                out.write(json.dumps({"frame": n, "faces": faces, "visible": visible}) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
