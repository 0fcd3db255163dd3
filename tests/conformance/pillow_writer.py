#!/usr/bin/python3
"""Writes TGA files with Pillow, plus Pillow's own decode of each, for the
conformance test to hold zkimg against.

Usage: pillow_writer.py OUTDIR

For every case it writes OUTDIR/<name>.tga and, when Pillow can read its own
file back, OUTDIR/<name>.rgba: the decoded picture as width * height * 4 bytes
of RGBA, top row first. OUTDIR/manifest.tsv lists the cases, one per line:
name, mode, width, height, compression, orientation, id length, reference file
(or "-").

It also writes pictures for the other direction, Pillow reading what zkimg
writes: OUTDIR/png/<name>.png with OUTDIR/png/<name>.rgba (Pillow's decode of
that PNG), listed in OUTDIR/png/manifest.tsv as name, mode, width, height.
"""

import random
import sys
from pathlib import Path

from PIL import Image

# Every mode Pillow's TGA writer accepts (found by trying; PA, I;16, I, F,
# CMYK and the premultiplied modes are refused by the writer).
MODES = ["1", "L", "LA", "P", "RGB", "RGBA"]
SIZES = [(1, 1), (3, 5), (129, 7), (200, 33)]
COMPRESSIONS = ["raw", "tga_rle"]
ORIENTATIONS = [-1, 1]  # -1: bottom row first, 1: top row first
CONTENTS = ["mixed", "flat"]


def channel_count(mode):
    return {"1": 1, "L": 1, "P": 1, "LA": 2, "RGB": 3, "RGBA": 4}[mode]


def mixed_pixel(rng, mode, x, y, width):
    """Rows alternate between runs that cross 128 pixels and row ends, noise,
    and short repeats, so both run and raw packets appear."""
    channels = channel_count(mode)
    band = y % 3
    if band == 0:
        # A long run, broken once mid-row so a run packet ends inside a row.
        base = (y * 37 + (1 if x >= width * 2 // 3 else 0) * 91) % 256
        value = [(base + 50 * c) % 256 for c in range(channels)]
    elif band == 1:
        value = [rng.randrange(256) for _ in range(channels)]
    else:
        value = [((x // 3) * 29 + 17 * c) % 256 for c in range(channels)]
    if mode == "1":
        return 255 if value[0] >= 128 else 0
    return value[0] if channels == 1 else tuple(value)


def flat_pixel(mode):
    value = {"1": 255, "L": 77, "P": 3, "LA": (77, 200), "RGB": (10, 180, 250),
             "RGBA": (10, 180, 250, 128)}[mode]
    return value


def make_picture(rng, mode, size, content):
    width, height = size
    image = Image.new(mode, size)
    if mode == "P":
        if content == "mixed":
            palette = [rng.randrange(256) for _ in range(256 * 3)]
        else:
            # A short colour map: Pillow writes only the entries the palette has.
            palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 12, 34, 56, 255, 255, 255]
        image.putpalette(palette)
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            pixels[x, y] = (mixed_pixel(rng, mode, x, y, width) if content == "mixed"
                            else flat_pixel(mode))
    return image


def case_name(mode, size, compression, orientation, content):
    origin = "tl" if orientation == 1 else "bl"
    packing = "rle" if compression == "tga_rle" else "raw"
    return f"{mode.lower()}_{size[0]}x{size[1]}_{content}_{origin}_{packing}"


def write_case(out_dir, rng, mode, size, compression, orientation, content):
    name = case_name(mode, size, compression, orientation, content)
    picture = make_picture(rng, mode, size, content)
    options = {"orientation": orientation}
    if compression == "tga_rle":
        options["compression"] = "tga_rle"
    # An image ID field on some files, so readers must skip it.
    id_section = b"zk conformance" if content == "mixed" and size[0] % 2 == 1 else b""
    if id_section:
        options["id_section"] = id_section
    tga = out_dir / f"{name}.tga"
    picture.save(tga, format="TGA", **options)

    reference = "-"
    try:
        with Image.open(tga) as written:
            decoded = written.convert("RGBA")
        (out_dir / f"{name}.rgba").write_bytes(decoded.tobytes())
        reference = f"{name}.rgba"
    except (OSError, ValueError):
        pass  # Pillow cannot read this one back; only a refusal is expected of it
    return "\t".join([name, mode, str(size[0]), str(size[1]), compression,
                      str(orientation), str(len(id_section)), reference])


# PNG pictures for zkimg to write as TGA: every PNG layout zkimg reads.
PNG_MODES = ["L", "LA", "P", "PT", "RGB", "RGBA"]  # PT: palette with a transparent entry


def write_png_case(out_dir, rng, mode, size, content):
    name = f"{mode.lower()}_{size[0]}x{size[1]}_{content}"
    picture_mode = "P" if mode == "PT" else mode
    picture = make_picture(rng, picture_mode, size, content)
    options = {}
    if mode == "PT":
        options["transparency"] = 3
    png = out_dir / f"{name}.png"
    picture.save(png, format="PNG", **options)
    with Image.open(png) as written:
        (out_dir / f"{name}.rgba").write_bytes(written.convert("RGBA").tobytes())
    return "\t".join([name, mode, str(size[0]), str(size[1])])


def write_png_cases(out_dir, rng):
    out_dir.mkdir(parents=True, exist_ok=True)
    lines = [write_png_case(out_dir, rng, mode, size, content)
             for mode in PNG_MODES for size in SIZES for content in CONTENTS]
    (out_dir / "manifest.tsv").write_text("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = Path(sys.argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20240521)
    lines = []
    for mode in MODES:
        for size in SIZES:
            for compression in COMPRESSIONS:
                for orientation in ORIENTATIONS:
                    for content in CONTENTS:
                        lines.append(write_case(out_dir, rng, mode, size, compression,
                                                orientation, content))
    (out_dir / "manifest.tsv").write_text("\n".join(lines) + "\n")
    write_png_cases(out_dir / "png", rng)
    return 0


if __name__ == "__main__":
    sys.exit(main())
