#!/usr/bin/python3
"""Pillow's side of the benchmarks: tga_bench starts this under
/usr/bin/python3 and sends it requests on standard input, one line each,
some followed by bytes:

    put KEY N            N bytes follow; kept under KEY (reset drops them all)
    reset
    decode KEY KEEP      Image.open(BytesIO(data)).load() of the file KEY
    encode KEY MODE W H PALETTE KEEP
                         Image.frombytes(MODE, (W, H), data) of KEY (with the
                         palette KEY PALETTE, or "-"), then
                         save(BytesIO(), format="TGA", compression="tga_rle")

Each answer is "ok SECONDS N" followed by N bytes, or "error MESSAGE".
SECONDS is the time of the decode or the save alone, measured here. With
KEEP 1 the bytes are the decoded pixels (red first; colour-mapped pictures
converted to RGB) or the written file; with KEEP 0 there are none.
"""
import io
import sys
import time

try:
    import PIL
    from PIL import Image
except ImportError as error:  # tga_bench then leaves Pillow out
    sys.stdout.write(f"error {error}\n")
    sys.exit(0)

stdin = sys.stdin.buffer
stdout = sys.stdout.buffer
store = {}
images = {}  # (key, mode, width, height, palette) -> Image, made once


def answer(seconds, payload=b""):
    stdout.write(b"ok %.9f %d\n" % (seconds, len(payload)))
    stdout.write(payload)
    stdout.flush()


def refuse(message):
    stdout.write(b"error " + message.replace("\n", " ").encode() + b"\n")
    stdout.flush()


def decode(key, keep):
    data = store[key]
    start = time.perf_counter()
    image = Image.open(io.BytesIO(data))
    image.load()
    seconds = time.perf_counter() - start
    if not keep:
        return answer(seconds)
    if image.mode not in ("L", "RGB", "RGBA"):
        image = image.convert("RGB")
    answer(seconds, image.tobytes())


def encode(key, mode, width, height, palette, keep):
    slot = (key, mode, width, height, palette)
    image = images.get(slot)
    if image is None:
        image = Image.frombytes(mode, (width, height), store[key])
        if palette != "-":
            image.putpalette(store[palette])
        images[slot] = image
    start = time.perf_counter()
    out = io.BytesIO()
    image.save(out, format="TGA", compression="tga_rle")
    seconds = time.perf_counter() - start
    answer(seconds, out.getvalue() if keep else b"")


def main():
    stdout.write(b"ready Pillow %s\n" % PIL.__version__.encode())
    stdout.flush()
    for line in iter(stdin.readline, b""):
        words = line.decode().split()
        if not words:
            continue
        try:
            if words[0] == "put":
                size = int(words[2])
                store[words[1]] = stdin.read(size)
                answer(0.0)
            elif words[0] == "reset":
                store.clear()
                images.clear()
                answer(0.0)
            elif words[0] == "decode":
                decode(words[1], words[2] == "1")
            elif words[0] == "encode":
                encode(words[1], words[2], int(words[3]), int(words[4]), words[5],
                       words[6] == "1")
            else:
                refuse("unknown request " + words[0])
        except Exception as error:  # reported to tga_bench, which marks the case
            refuse(f"{type(error).__name__}: {error}")


if __name__ == "__main__":
    main()
