#!/usr/bin/env python3
"""Writes utf8_corpus.txt: random valid and invalid UTF-8 (no ESC) with the
codepoints Python's incremental decoder gives with errors='replace'."""
import codecs
import random

rng = random.Random(39)
pieces = [
    b"a", b"Z", b" ", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf", b"\xed\x9f\xbf",
    b"\xe0\xa0\x80", b"\xef\xbf\xbd", b"\xc2\xa0",
    # invalid or cut
    b"\x80", b"\xbf", b"\xc0", b"\xc1\xbf", b"\xf5", b"\xff", b"\xed\xa0\x80", b"\xe0\x80", b"\xf0\x80",
    b"\xf4\x90\x80\x80", b"\xe2\x82", b"\xf0\x9f\x98", b"\xf0\x9f", b"\xc3", b"\xe1",
]
with open("utf8_corpus.txt", "w") as out:
    for _ in range(400):
        data = b"".join(rng.choice(pieces) for _ in range(rng.randint(1, 12)))
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
        split = rng.randint(0, len(data))
        text = decoder.decode(data[:split]) + decoder.decode(data[split:], final=True)
        assert text == data.decode("utf-8", "replace")
        out.write(data.hex() + " " + ",".join("%x" % ord(c) for c in text) + "\n")
