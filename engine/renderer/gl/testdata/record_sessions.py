#!/usr/bin/env python3
"""Records what vim, top, ls and a scrolling loop write to a 40x12 pty.

Run from this directory to make session_<name>.bin again:
    ./record_sessions.py vim top ls scroll
Each program runs in a scratch folder of its own; keys go to vim 150 ms apart.
"""
import fcntl, os, pty, select, shutil, struct, subprocess, sys, tempfile, termios, time

COLS, ROWS = 40, 12

SAMPLE_C = """#include <stdio.h>

/* A small program to edit. */
static int square(int x) { return x * x; }

int main(void) {
  int total = 0;
  for (int i = 0; i < 10; ++i) {
    total += square(i);
  }
  printf("%d\\n", total);
  return 0;
}

int unused(int a, int b) {
  return a + b;
}
"""

VIM_KEYS = [b':set number cursorline hlsearch\r', b':syntax on\r', b'/int\r', b'n', b'jjjj', b'ww', b'vjj', b'\x1b',
            'Onew line 中文 text'.encode(), b'\x1b', b'\x04', b'\x05\x05', b'\x15', b'dd', b'u', b'G', b'gg', b':q!\r']

SCROLL = (r'seq 1 30; for i in $(seq 0 20); do printf "\033[3%dm\033[4%dmline %d\033[0m \033[1mbold\033[0m '
          r'\342\224\200\342\224\200 e\314\201\n" $((i%8)) $(((i+3)%8)) $i; done')


def record(argv, keys, cwd, settle):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        env = dict(os.environ, TERM='xterm-256color', LANG='C.UTF-8', LC_ALL='C.UTF-8')
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', ROWS, COLS, 0, 0))
    out = bytearray()

    def drain(seconds):  # False once the program has gone
        end = time.time() + seconds
        while True:
            ready, _, _ = select.select([fd], [], [], max(0, end - time.time()))
            if not ready:
                return True
            try:
                data = os.read(fd, 4096)
            except OSError:
                return False
            if not data:
                return False
            out.extend(data)

    alive = drain(settle)
    for key in keys:
        if not alive:
            break
        os.write(fd, key)
        alive = drain(0.15)
    if alive:
        drain(1.0)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    return bytes(out)


def main(names):
    here = os.path.dirname(os.path.abspath(__file__))
    scratch = tempfile.mkdtemp()
    try:
        with open(os.path.join(scratch, 'sample.c'), 'w') as f:
            f.write(SAMPLE_C)
        ls = os.path.join(scratch, 'lsdir')
        for d in ('sub', 'more'):
            os.makedirs(os.path.join(ls, d))
        os.chmod(os.path.join(ls, 'more'), 0o1777)
        for name in ('plain.txt', 'notes.md', 'archive.tar.gz', 'image.png'):
            open(os.path.join(ls, name), 'w').close()
        with open(os.path.join(ls, 'run.sh'), 'w') as f:
            f.write('#!/bin/sh\n')
        os.chmod(os.path.join(ls, 'run.sh'), 0o755)
        os.symlink('plain.txt', os.path.join(ls, 'link'))
        os.symlink('missing', os.path.join(ls, 'broken'))
        os.mkfifo(os.path.join(ls, 'pipe'))
        runs = {
            'vim': (['vim', '-u', 'NONE', '-N', '-i', 'NONE', 'sample.c'], VIM_KEYS, scratch, 0.6),
            'top': (['top', '-d', '0.3', '-n', '4'], [], scratch, 2.0),
            'ls': (['sh', '-c', 'ls --color=always -F && ls --color=always -la --time-style=+x | cut -c1-11,30-'],
                   [], ls, 0.5),
            'scroll': (['sh', '-c', SCROLL], [], scratch, 0.5),
        }
        for name in names:
            with open(os.path.join(here, 'session_%s.bin' % name), 'wb') as f:
                f.write(record(*runs[name]))
    finally:
        shutil.rmtree(scratch)


if __name__ == '__main__':
    main(sys.argv[1:] or ['vim', 'top', 'ls', 'scroll'])
