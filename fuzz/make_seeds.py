#!/usr/bin/env python3
"""Writes the generated seed inputs of fuzz/corpus/ (real program output and
protocol examples, each small). Regression inputs of crashes found are kept
there by hand, named regress-*; this script never touches them."""
import base64
import json
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.path.join(ROOT, "..", "engine", "vt", "testdata")


def write(target, name, data):
    folder = os.path.join(ROOT, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def png(width, height, colour_type, rows, palette=None):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", palette)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


PNG_RGBA = png(2, 2, 6, [b"\xff\0\0\xff\0\xff\0\x80", b"\0\0\xff\xff\xff\xff\xff\0"])
PNG_GREY = png(3, 1, 0, [b"\0\x80\xff"])
PNG_RGB = png(1, 2, 2, [b"\x10\x20\x30", b"\x40\x50\x60"])
PNG_PALETTE = png(2, 1, 3, [b"\0\1"], palette=b"\xff\0\0\0\0\xff")


def apc(control, payload=b""):
    return b"\x1b_G" + control.encode() + (b";" + base64.b64encode(payload) if payload else b"") + b"\x1b\\"


def tail(*values):
    """Bytes the fuzz targets read from the input's end, in the order read."""
    return bytes(reversed(values))


# vt_stream: recorded sessions, cut to a few kilobytes, then size and ops
# (cols, rows, scrollback, op count, then per op kind, a, b, at).
for name in ["git_log_graph", "ls_color", "top_redraw", "vim_session"]:
    with open(os.path.join(TESTDATA, name + ".typescript"), "rb") as f:
        body = f.read()[:4000]
    write("vt_stream", name, body + tail(79, 23, 1, 0))
    write("vt_stream", name + "-resized", body + tail(19, 9, 2, 2, 0, 0x20, 0, 30, 0, 0x10, 2, 7, 0, 4, 0, 60, 0, 0, 9))
write("vt_stream", "edits", b"abc\x1b[2;3Hx\x1b[1@\x1b[2P\x1b[3X\x1b[L\x1b[M\x1b[2J\x1b[?1049h\x1b[5;10r\x1b[?6h"
      b"\x1b[3S\x1b[2T\x1b[?69h\x1b[2;5s\x1b[?1049l\x1b#8\x1b[?3h\x1b[?3l\x1bc" + tail(9, 4, 1, 0))
# Line edits across the halves of wide characters, inside and outside margins.
write("vt_stream", "wide-edits", "日本語のテキスト\r\n中文字符\x1b[1;2H\x1b[1P\x1b[2;3H\x1b[2@\x1b[1;4H\x1b[3X"
      "\x1b[?69h\x1b[2;5s\x1b[2;2H\x1b[P\x1b[1;5H\x1b[@\x1b[?69l\x1b[2;4H\x1b[1K".encode() + tail(12, 4, 1, 0))
write("vt_stream", "wide-and-links", "\x1b]8;;http://x\x1b\\日本語\U0001F600e\u0301\x1b]8;;\x1b\\\x1b[38;2;1;2;3m"
      "\x1b[4:3m\x1b[58:5:9mx\x1b[b\x1b]133;A\x07$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07".encode() + tail(5, 3, 1, 0))

# vt_parser: sequences of every kind.
write("vt_parser", "mixed", b"\x1b[1;2;3m\x1b[?25l\x1bP1$qm\x1b\\\x1b]0;t\x07\x1b_Gi=1\x1b\\\x1b(0\x1b#8\x9b2J\x1b[>c\x18")
write("vt_parser", "vim", open(os.path.join(TESTDATA, "vim_session.typescript"), "rb").read()[:1500])

# vt_osc: the first byte picks the terminator.
for i, body in enumerate(["0;title", "2;\xc3\xa9t\xc3\xa9", "7;file://host/tmp/x", "8;id=a;http://example.com",
                          "8;;", "52;c;aGVsbG8=", "52;p;?", "4;1;rgb:ff/00/00;2;?", "104;1;2", "10;?", "11;#123456",
                          "12;red", "110", "21;foreground=?;selection_background=#fff", "133;A;aid=1", "133;D;0",
                          "9;notify", "777;notify;Title;Body", "9;4;1;50", "22;pointer", "1337;CurrentDir=/tmp",
                          "66;w=2;ab", "5522;type=read"]):
    write("vt_osc", "%02d" % i, bytes([i % 6]) + body.encode("latin-1"))

# vt_sgr: a head byte per parameter (0x40: ended by ':', 0x80: a 16-bit value follows).
write("vt_sgr", "truecolor", bytes([38, 2, 10, 20, 30]))
write("vt_sgr", "colon-underline", bytes([4 | 0x40, 3, 58 | 0x40, 0x40 | 2, 0x40 | 0, 1, 2, 3]))
write("vt_sgr", "indexed", bytes([1, 48, 5, 0x80, 0, 200, 0]))

# vt_color
for i, text in enumerate(["#fff", "#123456", "#123456789abc", "rgb:f/80/abc", "rgbi:1/0.5/0", "red",
                          "DarkSlateGray", "light goldenrod yellow", "gray100"]):
    write("vt_color", "%02d" % i, text)

# Kitty graphics.
pixels = bytes(range(12))
for i, (control, payload) in enumerate([("a=T,f=24,s=2,v=2", pixels), ("a=t,i=5,s=1,v=1", b"\1\2\3\4"),
                                        ("a=t,f=100,i=6", PNG_RGBA), ("a=t,f=24,o=z,s=2,v=2,i=7", zlib.compress(pixels)),
                                        ("a=p,i=6,c=3,r=2,z=-1,X=4,Y=2", b""), ("a=d,d=I,i=6", b""),
                                        ("a=q,i=31,s=1,v=1", b"\0\0\0\0"), ("a=T,i=3,f=24,s=2,v=2,m=1", pixels[:6]),
                                        ("a=p,U=1,i=6,c=1,r=1", b""), ("a=d,d=p,x=1,y=1", b"")]):
    body = apc(control, payload)[3:-2]
    write("kitty_command", "%02d" % i, bytes([len(control)]) + body)
write("kitty_png", "rgba", PNG_RGBA)
write("kitty_png", "grey", PNG_GREY)
write("kitty_png", "rgb", PNG_RGB)
write("kitty_png", "palette", PNG_PALETTE)
# kitty_image: payload, then action, format (0 rgb, 1 rgba, 2 png), zlib, width, height, chunks.
write("kitty_image", "rgb", pixels + tail(0, 0, 0, 2, 2, 1))
write("kitty_image", "rgba-chunks", tail(1, 1, 0, 1, 2, 3, 0, 4, 0, 4) + bytes(8))
write("kitty_image", "png", PNG_RGBA + tail(0, 2, 0, 0, 0, 1))
write("kitty_image", "zlib-rgb", zlib.compress(pixels) + tail(1, 0, 1, 2, 2, 1))
write("kitty_image", "zlib-png", zlib.compress(PNG_PALETTE) + tail(0, 2, 1, 0, 0, 1))
# kitty_graphics: output with commands; then cols, rows, no scrollback, limit, resize, its size.
session = (b"hello\r\n" + apc("a=T,f=24,s=2,v=2,i=1", pixels) + b"\r\n\r\nworld" + apc("a=T,f=100,i=2,c=4,r=2", PNG_RGBA)
           + b"\x1b[5S" + apc("a=p,i=1,x=0,y=0,w=1,h=1,C=1") + b"\x1b[2J" + apc("a=d,d=A")
           + apc("a=T,i=3,f=24,s=2,v=2,m=1", pixels[:6]) + apc("m=0", pixels[6:]) + b"\x1b[?1049h"
           + apc("a=T,f=24,s=2,v=2,U=1,i=9", pixels) + b"\x1b[?1049l" + apc("a=d,d=i,i=2"))
write("kitty_graphics", "session", session + tail(19, 9, 0, 2, 1, 9, 4))
# Placements named by id, one of two deleted, then a virtual one and all deleted.
write("kitty_graphics", "placements", apc("a=T,f=24,s=2,v=2,i=1,p=1", pixels) + apc("a=p,i=1,p=2,C=1") + b"ab\r\n"
      + apc("a=d,d=i,i=1,p=1") + apc("a=p,i=1,p=3,U=1,c=2,r=1") + apc("a=d,d=a") + tail(9, 4, 1, 1, 0, 0, 0))
write("kitty_graphics", "evict", apc("a=T,f=24,s=2,v=2,i=1", pixels) + apc("a=T,f=32,s=20,v=20,i=2", bytes(1600))
      + apc("a=q,i=1") + tail(9, 4, 1, 0, 0, 0, 0))

# Configuration.
write("config_file", "basic", "# comment\nfont-size = 14\nbackground = #123abc\r\ntitle = \"quoted\"\n"
      "keybind = ctrl+shift+a=copy_to_clipboard\nkeybind = ctrl+a>n=new_window\nkeybind = ctrl+b=goto_split:up\n"
      "keybind = ctrl+c=resize_split:left,5\nkeybind = ctrl+d=write_screen_file:copy,html\npalette = 1=red\n"
      "font-family = Mono\nfont-family =\nconfig-file = ?../other\nbackground-image = img.png\n"
      "theme = light:a,dark:b\ncursor-style = bar\nenv = A=b\ncommand = /bin/sh -l\n")
write("config_file", "errors", "fnt-size = 5\nfont-thicken = maybe\npalette = 300=red\nlink = x\n"
      "font-size\nclass = \"\nbackground = \xc3\x28\n")
for i, value in enumerate(["true", "14", "#ffffff", "a,b,c", "x=y", "ctrl+a=copy_to_clipboard", "1=red", "bar",
                           "\"quoted\"", "0x10", "1.5", "", "none"]):
    write("config_value", "%02d" % i, bytes([i * 17 % 203]) + value.encode())
write("config_trigger", "bindings", "ctrl+shift+a=copy_to_clipboard\nsuper+digit_1=goto_tab:1\n"
      "performable:shift+arrow_left=adjust_selection:left\nctrl+a>ctrl+b=new_window\nchain=close_surface\n"
      "global:super+`=toggle_quick_terminal\nctrl+a=unbind\ncatch_all=ignore\n")
write("config_trigger", "step", "ctrl+alt+KeyA")

# Bridge arguments: the first byte picks the kind (see bridge_args.cpp).
records = [
    {"name": "shop", "localPath": "/p/shop", "description": "d", "status": "active"},
    {"name": "dev", "command": "npm run dev", "sortOrder": 2, "isDefault": True},
    {"provider": "fly", "productionUrl": "https://x", "notes": None},
    {"name": "a", "localPath": "/a", "primaryLanguage": "ts", "framework": "", "packageManager": "npm",
     "githubUrl": None, "description": "", "hasReadme": True, "techStacks": [{"name": "React", "version": "19",
     "category": "framework"}], "suggestedCommands": [{"name": "dev", "command": "npm run dev", "commandType": "dev"}],
     "envVars": [{"key": "API", "required": True, "source": ".env", "isSet": False}], "ports": [3000],
     "docker": {"hasDockerfile": True, "composeFile": "compose.yml", "services": [{"name": "db", "image": "pg",
     "ports": [5432]}], "dbServices": ["db"]}, "databases": ["postgres"]},
    ["dev", "npm run dev", "dev"],
    {"name": "React", "version": "19", "category": "framework"},
    {"key": "API", "required": True, "source": ".env", "isSet": False},
    {"hasDockerfile": False, "composeFile": None, "services": [], "dbServices": []},
    {"name": "db", "image": "pg", "ports": [5432]},
    [{"key": "A", "required": False, "source": "", "isSet": True}],
    "text", ["a", "b"], -5, 4294967295, 65535, True,
]
for i, value in enumerate(records):
    write("bridge_args", "%02d" % i, bytes([i]) + json.dumps(value).encode())
write("bridge_text", "json", b"\0" + json.dumps({"json": "{\"a\": \"\\u00e9\\n\"}", "other": [1, {"json": 2}]}).encode())
write("bridge_text", "escapes", b"\1" + b'{"a":"\\ud83d\\ude00\\t\\"x\\/","a":"later"}')
write("bridge_text", "not-string", b"\3" + b'{"content": {"nested": [true, null, 1.5e3]}}')

# Backup documents: a filled catalogue of every table; the first byte picks
# text (0) or an escaped request member (1).
tables = {name: [] for name in [
    "ai_summaries", "app_settings", "command_runs", "deployments", "note_images", "project_commands",
    "project_env_vars", "project_notes", "project_ports", "project_startup_sequences", "project_startup_steps",
    "project_tags", "project_tech_stacks", "projects", "tags", "work_sessions"]}
tables["projects"] = [{"id": 1, "name": "Shöp", "local_path": "/p/shop"}, {"id": 4, "name": "b", "local_path": "/b"}]
tables["tags"] = [{"id": 1, "name": "web"}]
tables["project_tags"] = [{"project_id": 1, "tag_id": 1}]
tables["project_commands"] = [{"id": 1, "project_id": 1, "name": "dev", "command": "npm run dev"}]
tables["project_ports"] = [{"id": 1, "project_id": 1, "port": 3000}]
tables["project_env_vars"] = [{"id": 1, "project_id": 4, "key": "API_KEY", "required": 1}]
tables["project_notes"] = [{"id": 1, "project_id": 1, "title": "t", "body": "line\nbreak"}]
# Blobs of every length modulo three, for each way Base64 ends.
tables["note_images"] = [{"id": i + 1, "mime": "image/png", "data": base64.b64encode(PNG_GREY[:len(PNG_GREY) - i]).decode()}
                         for i in range(3)]
tables["app_settings"] = [{"key": "theme", "value": "dark"}]
tables["project_startup_sequences"] = [{"id": 1, "project_id": 1, "name": "seq"}]
tables["project_startup_steps"] = [{"id": 1, "sequence_id": 1, "name": "step"}]
tables["work_sessions"] = [{"id": 1, "project_id": 1, "ended_at": None}]
tables["command_runs"] = [{"id": 1, "project_id": 1, "command": "x", "exit_code": -1}]
tables["deployments"] = [{"id": 1, "project_id": 1, "provider": "fly"}]
tables["ai_summaries"] = [{"id": 1, "project_id": 1, "summary_type": "s"}]
doc = {"app_version": "0.1.0", "created_at": "2024-01-01 00:00:00", "format": "dovrin-backup", "schema_version": 5,
       "tables": tables, "version": 1}
write("backup_restore", "filled", b"\0" + json.dumps(doc, indent=2, ensure_ascii=False).encode())
write("backup_restore", "filled-member", b"\1" + json.dumps(doc).encode())
doc["tables"] = {name: [] for name in tables}
write("backup_restore", "empty", b"\0" + json.dumps(doc).encode())

# tmux control mode: the bytes after the DCS 1000 p hook, as the pty carries
# them; then the reader's limit (0: 64, 1: 4096, 2: default), the piece sizes
# (count, then each less one) and the host commands (count, then offset as two
# bytes and which command).
TMUX_START = "%begin 1 260 0\r\n%end 1 260 0\r\n%window-add @0\r\n%sessions-changed\r\n%session-changed $0 0\r\n"
TMUX_ATTACHED = TMUX_START + "%begin 2 1 1\r\n3.3a\r\n%end 2 1 1\r\n"
tmux_session = (TMUX_ATTACHED + "%begin 2 2 1\r\n$0 @0 10 3 e4dd,10x3,0,0,0\r\n%end 2 2 1\r\n"
                "%begin 2 3 1\r\nsh\r\n%end 2 3 1\r\n%begin 2 4 1\r\n\033[1mh\xc3\x9c\033[0mi\033]2;t\033\\\r\n"
                "\033[2Cx\r\n%end 2 4 1\r\n%output %0 \\033[H\xc3\x9c\r\n%exit\r\n\033\\after")
write("tmux_control", "session", tmux_session.encode("latin-1") + tail(2, 0, 0))
write("tmux_control", "session-bytewise", tmux_session.encode("latin-1") + tail(2, 1, 0, 0))
write("tmux_control", "session-pieces", tmux_session.encode("latin-1") + tail(2, 3, 6, 12, 200, 0))
split = (TMUX_ATTACHED + "%begin 2 2 1\r\n$0 @1 80 24 b25d,80x24,0,0,0\r\n%end 2 2 1\r\n"
         + "".join("%%begin 2 %d 1\r\n%%end 2 %d 1\r\n" % (i, i) for i in range(3, 8))
         + "%layout-change @1 2b52,40x10,0,0{20x10,0,0,0,19x10,21,0,1} 2b52,40x10,0,0{20x10,0,0,0,19x10,21,0,1} *\r\n"
         + "%begin 2 8 1\r\nold1\r\nold2\r\n%end 2 8 1\r\n%begin 2 9 1\r\n\033[1mtop\r\nbottom\r\n%end 2 9 1\r\n"
         + "%begin 2 10 1\r\nno alternate screen\r\n%error 2 10 1\r\n%output %1 ab\\033[\r\n%output %1 Dc\\015\\012\\134x\r\n"
         + "%begin 2 11 1\r\n%end 2 11 1\r\n%begin 2 12 1\r\n"
         + "%0;5;2;1;bar;;0;0;0;0;1;1;0;0;0;0;0;0;0;0;1;0;1;1;5;0,8,x,,65536,16\r\n"
         + "%1;0;0;1;block;;0;1;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;9;4\r\n%end 2 12 1\r\n"
         + "%window-add @2\r\n%window-renamed @1 sh\r\n%window-pane-changed @1 %1\r\n"
         + "%layout-change @1 b25d,80x24,0,0,0 b25d,80x24,0,0,0 \r\n%session-changed $5 other\r\n"
         + "%begin 2 13 1\r\ncaptured\r\n%end 2 13 1\r\n%begin 2 14 1\r\n$5 @4 80 24 b25d,80x24,0,0,0\r\n%end 2 14 1\r\n"
         + "%client-session-changed /dev/pts/3 $2 work\r\n%client-detached /dev/pts/3\r\n")
write("tmux_control", "split", split.encode() + tail(2, 2, 40, 99, 0))
write("tmux_control", "host-command", (TMUX_ATTACHED + "%begin 2 2 1\r\n%end 2 2 1\r\n%begin 2 3 1\r\nl1\r\nl2\r\n"
      "%end 2 3 1\r\n%begin 2 4 1\r\nparse error: unknown command: x\r\n%error 2 4 1\r\n").encode()
      + tail(2, 0, 2, len(TMUX_ATTACHED) + 30 >> 8, len(TMUX_ATTACHED) + 30 & 255, 0, 0, 200, 1))
write("tmux_control", "lines-small-limit", ("%output %3 hello\r\n%output %0 h\xc3\x9ci\\015\\012\n%output %0 h\xc3\n"
      "%session-changed $1 main\n%sessions-changed\n%layout-change @1 a b \n%window-add @7\n%window-add @99999999999999999999999\n"
      "%output %3 \n%sessions-changed x\n%begin 1 2 1\n%end\n%end x y z\n%end 1 2 3 4\n%end 1 2 1   \n"
      "%begin 1 2 1\n" + "0123456789" * 8 + "\n%end 1 2 1\nx%window-add @1\n").encode("latin-1") + tail(0, 0, 0))
write("tmux_control", "not-tmux", b"hello\r\nmore\033\\world\033P1000p%begin 1 1 0\r\n%end 1 1 0\r\n" + tail(2, 0, 0))

# tmux window layouts, whole strings as tmux sends them.
for name, text in [("pane", "b25d,80x24,0,0,0"), ("horizontal", "d463,159x48,0,0{79x48,0,0,0,79x48,80,0,1}"),
                   ("vertical", "41a3,80x24,0,0[80x12,0,0,3,80x11,0,13,4]"),
                   ("nested", "1780,80x24,0,0{40x24,0,0,1,39x24,41,0[39x12,41,0,2,39x11,41,13,3]}"),
                   ("single-child", "a452,80x24,0,0{80x24,0,0,1}"), ("split", "2b52,40x10,0,0{20x10,0,0,0,19x10,21,0,1}"),
                   ("three", "30x10,0,0{10x10,0,0,1,9x10,11,0,2,9x10,21,0,3}"), ("bad-bracket", "a432,80x24,0,0{80x24,0,0,1]"),
                   ("empty-split", "32d2,80x24,0,0{}"), ("trailing", "d9ab,80x24,0,0,0}")]:
    write("tmux_layout", name, text)


# Glyph protocol: APC bodies, each ended by ESC \; then whether "G" starts
# kitty graphics, whether the glyph cap is small, and how many bytes of each
# body are fed one at a time.
def be16(v):
    return struct.pack(">h", v)


def glyf(ends, contours=None):
    out = be16(len(ends) if contours is None else contours) + bytes(8)
    out += b"".join(be16(e) for e in ends) + be16(0)
    points = ends[-1] + 1 if ends else 0
    return out + b"\1" * points + be16(10) * (2 * points)


TRIANGLE = base64.b64encode(glyf([2])).decode()
glyph_bodies = [
    ["s", "q;cp=e000", "r;cp=e000;" + TRIANGLE, "q;cp=E000", "c;cp=e000", "q;cp=e000"],
    ["r;cp=E000;fmt=glyf;upm=2048;width=2;size=cover;align=end,baseline;pad=0.4,0.2,0.4,0.2;" + TRIANGLE, "c"],
    ["r;cp=41;" + base64.b64encode(glyf([], -1)).decode(), "r;cp=e000;" + base64.b64encode(bytes(10) + b"\0\5").decode(),
     "r;cp=e000;" + base64.b64encode(glyf([5, 2])).decode(), "r;cp=f0000;reply=2;" + base64.b64encode(glyf([0])).decode()],
    ["r;cp=e000;aw=0;" + TRIANGLE, "r;cp=e000;pad=nan,0,0,0;" + TRIANGLE, "r;cp=10fffd;reply=0;", "c;cp=41", "c;cp=zz"],
    ["r;cp=e000;", "x;cp=e000", "qq", "q", "r;cp=e000"],
]
for i, bodies in enumerate(glyph_bodies):
    text = "".join("25a1;" + b + "\x1b\\" for b in bodies)
    write("glyph_request", "%02d" % i, text.encode() + tail(i % 2, 0, 3 * i))
write("glyph_request", "kitty-and-ids", b"Ga=q,i=31,s=1,v=1;AAAA\x1b\\25a;q\x1b\\25a1x;q\x1b\\G5a1;q\x1b\\25a1;"
      + b"q;" + b"x" * 60 + b"\x1b\\" + tail(1, 1, 2))

# A session recorded from tmux 3.3a (tmux -CC, a split, a new window, a bad
# command, kill-server), without its hook, whole and in small pieces.
with open(os.path.join(TESTDATA, "tmux_control_split.typescript"), "rb") as f:
    recorded = f.read()[len(b"\x1bP1000p"):]
write("tmux_control", "recorded", recorded + tail(2, 0, 0))
write("tmux_control", "recorded-pieces", recorded + tail(1, 4, 0, 2, 30, 254, 0))
# Splits nested to the depth cap, a body for the fuzzer to deepen.
write("tmux_layout", "deep", "10x10,0,0{" * 32 + "10x10,0,0,1" + "}" * 32)
