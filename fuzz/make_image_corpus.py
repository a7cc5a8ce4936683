#!/usr/bin/env python3
"""Writes the seed images of image_decoder_fuzz into fuzz/corpus/image_decoder.

PNGs are put together here chunk by chunk, one per colour type the decoder
converts; JPEGs come from ffmpeg's encoder. Every file is a few hundred bytes.
"""
import pathlib
import struct
import subprocess
import tempfile
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "image_decoder"


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def sample(x, y, c, bits):
    return (x * 7919 + y * 30011 + c * 15485 + x * y * 613) % (1 << bits)


def packed_row(y, width, samples, depth):
    values = [sample(x, y, c, depth) for x in range(width) for c in range(samples)]
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, used = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        used += depth
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def image(width, height, depth, colour, samples, extra=b"", interlace=0):
    # Adam7 rows would need the passes laid out; every seed that uses it is
    # one pixel, which the first pass alone holds.
    rows = [packed_row(y, width, samples, depth) for y in range(height)]
    return png(width, height, depth, colour, rows, extra, interlace)


def pngs():
    palette = chunk(b"PLTE", bytes((i * 37 + 11) % 256 for i in range(16 * 3)))
    yield "grey1.png", image(9, 3, 1, 0, 1)
    yield "grey4_key.png", image(7, 5, 4, 0, 1, chunk(b"tRNS", struct.pack(">H", 3)))
    yield "grey16.png", image(4, 4, 16, 0, 1, chunk(b"gAMA", struct.pack(">I", 45455)))
    yield "grey_alpha8.png", image(5, 5, 8, 4, 2)
    yield "rgb8_key.png", image(6, 4, 8, 2, 3, chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3)))
    yield "rgb16.png", image(3, 3, 16, 2, 3)
    yield "rgba8.png", image(8, 8, 8, 6, 4, chunk(b"tEXt", b"Comment\x00seed"))
    yield "rgba16.png", image(2, 3, 16, 6, 4)
    yield "palette4_alpha.png", image(6, 6, 4, 3, 1, palette + chunk(b"tRNS", bytes(range(0, 160, 20))))
    yield "palette2.png", image(5, 2, 2, 3, 1, palette)
    yield "rgba8_interlaced.png", image(1, 1, 8, 6, 4, interlace=1)


def jpegs(folder):
    # ffmpeg's encoder always writes three components; the unit tests cover grey files.
    formats = {"colour420.jpg": "yuvj420p", "colour444.jpg": "yuvj444p"}
    for name, pix in formats.items():
        target = pathlib.Path(folder) / name
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=1",
                        "-frames:v", "1", "-pix_fmt", pix, "-q:v", "8", str(target)], check=True)
        yield name, target.read_bytes()


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        for name, data in [*pngs(), *jpegs(folder)]:
            assert len(data) < 2048, name
            (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
