#!/usr/bin/python3
"""Renders a scene with pycairo into raw ARGB32 words (native byte order).

Usage: cairo_render.py SCENE_JSON OUTPUT. The scene is {"width", "height",
"ops": [...]}, each op a list whose first item names a cairo call.
"""
import json
import sys

import cairo


def pattern(spec):
    kind = spec[0]
    if kind == "linear":
        p = cairo.LinearGradient(*spec[1])
    else:
        p = cairo.RadialGradient(*spec[1])
    for offset, r, g, b, a in spec[2]:
        p.add_color_stop_rgba(offset, r, g, b, a)
    p.set_extend(cairo.EXTEND_PAD)
    return p


def main():
    scene = json.loads(sys.argv[1])
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, scene["width"], scene["height"])
    ctx = cairo.Context(surface)
    caps = {"butt": cairo.LINE_CAP_BUTT, "round": cairo.LINE_CAP_ROUND, "square": cairo.LINE_CAP_SQUARE}
    joins = {"miter": cairo.LINE_JOIN_MITER, "round": cairo.LINE_JOIN_ROUND, "bevel": cairo.LINE_JOIN_BEVEL}
    for op in scene["ops"]:
        name, args = op[0], op[1:]
        if name == "rgba":
            ctx.set_source_rgba(*args)
        elif name == "pattern":
            ctx.set_source(pattern(args[0]))
        elif name == "antialias":
            ctx.set_antialias(cairo.ANTIALIAS_NONE if args[0] == "none" else cairo.ANTIALIAS_GRAY)
        elif name == "fill_rule":
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if args[0] == "even_odd" else cairo.FILL_RULE_WINDING)
        elif name == "line_cap":
            ctx.set_line_cap(caps[args[0]])
        elif name == "line_join":
            ctx.set_line_join(joins[args[0]])
        elif name == "dash":
            ctx.set_dash(args[0], args[1])
        else:
            getattr(ctx, name)(*args)
    surface.flush()
    stride = surface.get_stride()
    data = bytes(surface.get_data())
    width = scene["width"] * 4
    with open(sys.argv[2], "wb") as out:
        for y in range(scene["height"]):
            out.write(data[y * stride:y * stride + width])


if __name__ == "__main__":
    main()
