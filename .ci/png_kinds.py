#!/usr/bin/python3
"""Writes one small PNG file of each kind Pillow makes into FOLDER: grey of
1, 8 and 16 bits, grey with alpha or a transparent shade, palettes of 4 and
8 bits with and without transparency, RGB with and without a transparent
colour, RGBA."""
import sys

from PIL import Image

folder = sys.argv[1]
width, height = 7, 5
rgb = Image.new("RGB", (width, height))
for y in range(height):
    for x in range(width):
        rgb.putpixel((x, y), (x * 36, y * 50, (x * y * 13) % 256))
rgb.save(f"{folder}/rgb.png")
rgb.save(f"{folder}/rgb-transparent.png", transparency=(0, 0, 0))
rgb.convert("RGBA").save(f"{folder}/rgba.png")
rgb.convert("L").save(f"{folder}/grey.png")
rgb.convert("L").save(f"{folder}/grey-transparent.png", transparency=0)
rgb.convert("LA").save(f"{folder}/grey-alpha.png")
rgb.convert("1").save(f"{folder}/bilevel.png")
Image.new("I;16", (width, height), 40000).save(f"{folder}/grey16.png")
small = rgb.convert("P", palette=Image.ADAPTIVE, colors=16)
small.save(f"{folder}/palette4.png")
small.save(f"{folder}/palette4-transparent.png", transparency=3)
rgb.convert("P", palette=Image.ADAPTIVE, colors=200).save(f"{folder}/palette8.png")
