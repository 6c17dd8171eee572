#!/usr/bin/python3
"""Draws the application icon: the scalable SVG and a PNG at each size the
icon theme lists, from one set of shapes (a 256-unit square).
Usage: draw.py OUTPUT_FOLDER  (writes hicolor/<size>/apps/dev.dovrin.app.png
and hicolor/scalable/apps/dev.dovrin.app.svg below it)."""
import os
import sys

import cairo

SIZES = [16, 24, 32, 48, 64, 128, 256]
TOP, BOTTOM = (0x8E, 0x55, 0xC0), (0xA3, 0x6B, 0xD6)
# The rounded square, and the letter D as an outline with its counter cut out.
SQUARE = (16, 16, 224, 224, 44)
OUTER = [("M", 72, 64), ("L", 124, 64), ("C", 162, 64, 184, 92, 184, 128), ("C", 184, 164, 162, 192, 124, 192),
         ("L", 72, 192), ("Z",)]
INNER = [("M", 98, 88), ("L", 122, 88), ("C", 144, 88, 158, 104, 158, 128), ("C", 158, 152, 144, 168, 122, 168),
         ("L", 98, 168), ("Z",)]


def rounded(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -1.5708, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, 1.5708)
    ctx.arc(x + r, y + h - r, r, 1.5708, 3.14159)
    ctx.arc(x + r, y + r, r, 3.14159, 4.71239)
    ctx.close_path()


def trace(ctx, path):
    for step in path:
        if step[0] == "M":
            ctx.move_to(*step[1:])
        elif step[0] == "L":
            ctx.line_to(*step[1:])
        elif step[0] == "C":
            ctx.curve_to(*step[1:])
        else:
            ctx.close_path()


def png(size, file):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    ctx = cairo.Context(surface)
    ctx.scale(size / 256, size / 256)
    gradient = cairo.LinearGradient(0, 16, 0, 240)
    gradient.add_color_stop_rgb(0, *(c / 255 for c in TOP))
    gradient.add_color_stop_rgb(1, *(c / 255 for c in BOTTOM))
    rounded(ctx, *SQUARE)
    ctx.set_source(gradient)
    ctx.fill()
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    trace(ctx, OUTER)
    trace(ctx, INNER)
    ctx.set_source_rgb(1, 1, 1)
    ctx.fill()
    surface.write_to_png(file)


def svg_path(path):
    return " ".join(step[0] + " ".join(str(v) for v in step[1:]) for step in path)


def svg(file):
    x, y, w, h, r = SQUARE
    hexa = lambda c: "#%02x%02x%02x" % c
    with open(file, "w") as out:
        out.write(f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Dovrin</title>
  <defs>
    <linearGradient id="fill" x1="0" y1="{y}" x2="0" y2="{y + h}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{hexa(TOP)}"/>
      <stop offset="1" stop-color="{hexa(BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="url(#fill)"/>
  <path fill="#ffffff" fill-rule="evenodd" d="{svg_path(OUTER)} {svg_path(INNER)}"/>
</svg>
""")


def main():
    root = os.path.join(sys.argv[1], "hicolor")
    for size in SIZES:
        folder = os.path.join(root, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        png(size, os.path.join(folder, "dev.dovrin.app.png"))
    folder = os.path.join(root, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    svg(os.path.join(folder, "dev.dovrin.app.svg"))


main()
