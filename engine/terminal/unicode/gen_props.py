#!/usr/bin/env python3
"""Writes the codepoint property tables from the Unicode data files.

Usage: gen_props.py UNICODE_DIR OUTPUT.cpp

One 16-bit word per codepoint: bits 0-1 width, bit 2 zero width inside a
grapheme cluster, bits 3-7 grapheme break class, bit 8 base of an emoji
variation sequence. Stored as three stages: codepoint bits 8-20 pick a block,
bits 0-7 an entry of that block, which indexes the distinct words.
"""
import os
import re
import sys

MAX = 0x110000

OTHER, PREPEND, RI, SPACING_MARK, L, V, T, LV, LVT, ZWJ, ZWNJ, EXT_PICT, EMB, EM, EXTEND, LINKER, CONSONANT = range(17)


def ranges(path):
    """Yields (first, last, fields) of each data line of a Unicode file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            cps = fields[0].split("..")
            first = int(cps[0], 16)
            last = int(cps[1], 16) if len(cps) > 1 else first
            yield first, last, fields[1:]


def main():
    data, out = sys.argv[1], sys.argv[2]
    path = lambda *p: os.path.join(data, *p)

    category = ["Cn"] * MAX
    with open(path("UnicodeData.txt"), encoding="utf-8") as f:
        range_start = None
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            name, gc = fields[1], fields[2]
            if name.endswith(", First>"):
                range_start = cp
                continue
            if name.endswith(", Last>"):
                for c in range(range_start, cp + 1):
                    category[c] = gc
                continue
            category[cp] = gc

    eaw = ["N"] * MAX
    for first, last, fields in ranges(path("EastAsianWidth.txt")):
        for c in range(first, last + 1):
            eaw[c] = fields[0]

    gbp_names = {"Prepend": PREPEND, "Regional_Indicator": RI, "SpacingMark": SPACING_MARK, "L": L, "V": V,
                 "T": T, "LV": LV, "LVT": LVT, "ZWJ": ZWJ, "Extend": EXTEND}
    cls = [OTHER] * MAX
    for first, last, fields in ranges(path("auxiliary", "GraphemeBreakProperty.txt")):
        value = gbp_names.get(fields[0])
        if value is None:
            continue  # CR, LF, Control: printing never sees them
        for c in range(first, last + 1):
            cls[c] = value

    emoji = {"Extended_Pictographic": set(), "Emoji_Modifier_Base": set(), "Emoji_Modifier": set()}
    for first, last, fields in ranges(path("emoji", "emoji-data.txt")):
        if fields[0] in emoji:
            emoji[fields[0]].update(range(first, last + 1))
    for c in emoji["Extended_Pictographic"]:
        cls[c] = EXT_PICT
    for c in emoji["Emoji_Modifier_Base"]:
        cls[c] = EMB
    for c in emoji["Emoji_Modifier"]:
        cls[c] = EM
    cls[0x200C] = ZWNJ

    # Indic conjunct classes exist from Unicode 15.1 on; older data has none.
    for first, last, fields in ranges(path("DerivedCoreProperties.txt")):
        if fields[0] == "InCB" and len(fields) > 1:
            value = {"Linker": LINKER, "Consonant": CONSONANT}.get(fields[1])
            if value is not None:
                for c in range(first, last + 1):
                    cls[c] = value

    vs_base = set()
    with open(path("emoji", "emoji-variation-sequences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                vs_base.add(int(line.split()[0], 16))

    zero_width_extra = {0x1160 + i for i in range(0x11FF - 0x1160 + 1)}
    zero_width_extra |= {0xD7B0 + i for i in range(0xD7FF - 0xD7B0 + 1)}
    zero_width_extra |= {0x115F, 0x3164, 0xFFA0, 0x200B, 0x2028, 0x2029}

    words = [0] * MAX
    for c in range(MAX):
        gc = category[c]
        if gc in ("Mn", "Me", "Cc") or c in zero_width_extra or (gc == "Cf" and cls[c] != PREPEND and c != 0x00AD):
            width = 0
        elif eaw[c] in ("W", "F") or cls[c] == RI or c in (0x2E3A, 0x2E3B):
            width = 2
        else:
            width = 1
        zero_in_cluster = width == 0 or cls[c] == PREPEND or 0x1F3FB <= c <= 0x1F3FF
        words[c] = width | (int(zero_in_cluster) << 2) | (cls[c] << 3) | (int(c in vs_base) << 8)

    distinct = {}
    stage3 = []
    blocks = {}
    stage2 = []
    stage1 = []
    for b in range(MAX >> 8):
        block = []
        for w in words[b << 8:(b + 1) << 8]:
            if w not in distinct:
                distinct[w] = len(stage3)
                stage3.append(w)
            block.append(distinct[w])
        key = tuple(block)
        if key not in blocks:
            blocks[key] = len(stage2)
            stage2.extend(block)
        stage1.append(blocks[key])

    version = "unknown"
    with open(path("DerivedAge.txt"), encoding="utf-8") as f:
        m = re.search(r"DerivedAge-([0-9.]+)\.txt", f.readline())
        if m:
            version = m.group(1)

    def array(name, ctype, values):
        body = ",".join(str(v) for v in values)
        return f"const {ctype} {name}[{len(values)}] = {{{body}}};\n"

    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write("// Generated by gen_props.py from the Unicode " + version + " data files. Do not edit.\n")
        f.write('#include "terminal/unicode.h"\n\nnamespace halvane::terminal::unicode::tables {\n')
        f.write(f'const char* const kVersion = "{version}";\n')
        f.write(array("kStage1", "uint16_t", stage1))
        f.write(array("kStage2", "uint16_t", stage2))
        f.write(array("kStage3", "uint16_t", stage3))
        f.write("}  // namespace halvane::terminal::unicode::tables\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
