// halvane-replay --cols C --rows R [--scrollback] < BYTES
// Feeds the bytes through stream, handler and terminal and prints the
// screen as plain text. The engine logs where HALVANE_LOG says, as in the app.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "halvane.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

int usage() {
  std::fputs("usage: halvane-replay --cols C --rows R [--scrollback] < BYTES\n", stderr);
  return 2;
}

bool parse_size(const char* text, uint16_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 10000) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvane;
  uint16_t cols = 0, rows = 0;
  bool scrollback = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scrollback") == 0) {
      scrollback = true;
    } else if (std::strcmp(argv[i], "--cols") == 0 && i + 1 < argc) {
      if (!parse_size(argv[++i], cols)) return usage();
    } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      if (!parse_size(argv[++i], rows)) return usage();
    } else {
      return usage();
    }
  }
  if (cols == 0 || rows == 0) return usage();
  // Start-up chooses the log sinks; it reports its own failure.
  if (halvane_init(static_cast<uintptr_t>(argc), argv) != 0) return 1;

  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = cols;
  options.rows = rows;
  if (!term.init(heap_allocator(), terminal::mmap_page_allocator(), options)) {
    std::fputs("halvane-replay: cannot create the terminal\n", stderr);
    return 1;
  }
  auto* stream = new vt::Stream<vt::TerminalHandler>(vt::TerminalHandler(term));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("halvane-replay: read");
      return 1;
    }
    stream->next_bytes(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
  }
  delete stream;
  const std::string text = vt::plain_text(term, scrollback);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
