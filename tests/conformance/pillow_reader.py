#!/usr/bin/python3
"""Decodes TGA files with Pillow, for the conformance test to check what
zkimg writes against an independent reader.

Usage: pillow_reader.py DIR

For every DIR/<name>.tga it writes DIR/<name>.decoded.rgba (width * height * 4
bytes of RGBA, top row first) and a line of DIR/decoded.tsv: name, width,
height, Pillow's mode, or name followed by "error" and Pillow's message.
"""

import sys
from pathlib import Path

from PIL import Image


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = Path(sys.argv[1])
    lines = []
    for tga in sorted(folder.glob("*.tga")):
        try:
            with Image.open(tga) as picture:
                mode = picture.mode
                decoded = picture.convert("RGBA")
            (folder / f"{tga.stem}.decoded.rgba").write_bytes(decoded.tobytes())
            lines.append(f"{tga.stem}\t{decoded.width}\t{decoded.height}\t{mode}")
        except (OSError, ValueError) as error:
            message = " ".join(str(error).split())
            lines.append(f"{tga.stem}\terror\t{message}")
    (folder / "decoded.tsv").write_text("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
