"""Parses formatter HTML with Python's html.parser and prints what a reader
sees: whether every element was closed in the order it was opened, the link
targets one per line, then "text:" and the text with references decoded."""
import sys
from html.parser import HTMLParser


class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.hrefs = []
        self.stack = []
        self.nested = True

    def handle_starttag(self, tag, attrs):
        self.stack.append(tag)
        if tag == "a":
            self.hrefs.append(dict(attrs).get("href"))

    def handle_endtag(self, tag):
        if not self.stack or self.stack.pop() != tag:
            self.nested = False

    def handle_data(self, data):
        self.text.append(data)


with open(sys.argv[1], encoding="utf-8") as f:
    check = Check()
    check.feed(f.read())
    check.close()
out = ["nested" if check.nested and not check.stack else "misnested"]
out += ["href " + str(h) for h in check.hrefs]
sys.stdout.buffer.write(("\n".join(out) + "\ntext:" + "".join(check.text)).encode("utf-8"))
